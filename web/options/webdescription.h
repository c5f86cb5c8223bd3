// The web kind described once: its type number (which is also its log
// readers' mode), what it calls its visits and views, its records, tally
// row and totals, its database, filter, settings and frame writers, and
// the silence that ends a visit. It lies beside the settings, at the top
// of the web layers: the records it names lie in web/db, whose queries
// name their own types below it. The analysis, the site-wide tally, the
// update and the options handler read this one description and add only
// what is their own.
#pragma once

#include "install/reportkinds.h"
#include "options/framepages.h"
#include "traffic/visitrecord.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webmask.h"
#include "web/db/webrecords.h"
#include "web/db/webresult.h"
#include "web/options/webframes.h"
#include "web/options/websettings.h"

struct WebDescription {
  static constexpr int kType = kWebReport;
  static constexpr const char* kVisitsName = "Visits";
  static constexpr const char* kViewsName = "Views";
  using DB = WebDB;
  using Settings = WebReportOptions;
  using Mask = WebReportMask;
  using Filter = WebFilter;
  using IDMask = WebIDMask;
  using Visit = DBWebVisit;
  using View = DBWebView;
  using Tally = WebTally;
  using Result = DBWebResult;
  using Totals = DBWebTotalResult;
  using Traffic = DBWebTraffic;
  static constexpr const auto& kRecord = kWebVisitRecord;
  static constexpr const auto& kRow = kWebTallyRow;
  static constexpr TotalsFields<Totals> kTotals{&Totals::Views, &Totals::Visits};
  using Frames = FrameWriters<CreateWebReportTopHTML, CreateWebIndexHTML, CreateWebNoFramesMonthHTML, CreateWebNoFramesHTML>;
  static constexpr long Settings::*kThreshold = &Settings::VisitThreshold;
};
