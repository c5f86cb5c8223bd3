// The FTP kind described once, beside its records: its type number
// (which is also its log readers' mode), what it calls its sessions and
// downloads, its records, tally row and totals, its database, filter,
// settings and frame writers, and the silence that ends a session. The
// analysis, the site-wide tally, the queries, the update and the options
// handler read this one description and add only what is their own.
#pragma once

#include "ftp/ftpframes.h"
#include "install/reportkinds.h"
#include "options/framepages.h"
#include "ftp/ftpdb.h"
#include "ftp/ftpfilter.h"
#include "ftp/ftpmask.h"
#include "ftp/ftprecords.h"
#include "ftp/ftpresult.h"
#include "ftp/ftpsettings.h"
#include "traffic/visitrecord.h"

struct FTPDescription {
  static constexpr int kType = kFTPReport;
  static constexpr const char* kVisitsName = "Sessions";
  static constexpr const char* kViewsName = "Downloads";
  using DB = FTPDB;
  using Settings = FTPReportOptions;
  using Mask = FTPReportMask;
  using Filter = FTPFilter;
  using IDMask = FTPIDMask;
  using Visit = DBFTPSession;
  using View = DBFTPDownload;
  using Tally = FTPTally;
  using Result = DBFTPResult;
  using Totals = DBFTPTotalResult;
  using Traffic = DBFTPTraffic;
  static constexpr const auto& kRecord = kFTPVisitRecord;
  static constexpr const auto& kRow = kFTPTallyRow;
  static constexpr TotalsFields<Totals> kTotals{&Totals::Downloads, &Totals::Sessions};
  using Frames = FrameWriters<CreateFTPReportTopHTML, CreateFTPIndexHTML, CreateFTPNoFramesMonthHTML, CreateFTPNoFramesHTML>;
  static constexpr long Settings::*kThreshold = &Settings::SessionThreshold;
};
