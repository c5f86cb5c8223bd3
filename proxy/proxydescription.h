// The proxy kind described once, beside its records: its type number
// (which is also its log readers' mode), what it calls its sessions and
// views, its records, tally row and totals, its database, filter,
// settings and frame writers, and the silence that ends a session. The
// analysis, the site-wide tally, the queries, the update and the options
// handler read this one description and add only what is their own.
#pragma once

#include "install/reportkinds.h"
#include "options/framepages.h"
#include "proxy/proxydb.h"
#include "proxy/proxyfilter.h"
#include "proxy/proxyframes.h"
#include "proxy/proxymask.h"
#include "proxy/proxyrecords.h"
#include "proxy/proxyresult.h"
#include "proxy/proxysettings.h"
#include "traffic/visitrecord.h"

struct ProxyDescription {
  static constexpr int kType = kProxyReport;
  static constexpr const char* kVisitsName = "Sessions";
  static constexpr const char* kViewsName = "Views";
  using DB = ProxyDB;
  using Settings = ProxyReportOptions;
  using Mask = ProxyReportMask;
  using Filter = ProxyFilter;
  using IDMask = ProxyIDMask;
  using Visit = DBProxySession;
  using View = DBProxyView;
  using Tally = ProxyTally;
  using Result = DBProxyResult;
  using Totals = DBProxyTotalResult;
  using Traffic = DBProxyTraffic;
  static constexpr const auto& kRecord = kProxyVisitRecord;
  static constexpr const auto& kRow = kProxyTallyRow;
  static constexpr TotalsFields<Totals> kTotals{&Totals::Views, &Totals::Sessions};
  using Frames = FrameWriters<CreateProxyReportTopHTML, CreateProxyIndexHTML, CreateProxyNoFramesMonthHTML,
                              CreateProxyNoFramesHTML>;
  static constexpr long Settings::*kThreshold = &Settings::SessionThreshold;
};
