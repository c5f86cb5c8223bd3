/*
 * Writes the four kinds of navigation page of an FTP report by turning its settings into menu data
 * and passing that to the shared page writers. Every page goes through Collect, so they all offer
 * the same menu, and it is built afresh for each call from the settings as they are then.
 */
#include "ftp/ftpframes.h"

#include "ftp/ftpsettings.h"
#include "options/framepages.h"

namespace {

FramePageData Collect(FTPReportOptions* s, VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive) {
  const FTPReportMask& m = s->ReportMask;
  // The third value switches an entry on. The executive page has a constant 1 there, so no setting
  // of the mask can remove it.
  const FrameMenuItem items[] = {
      {"date.html", 121, m.Date, 0},
      {"dow.html", 198, m.DOW, 0},
      {"directory.html", 140, m.Directory, 0},
      {"domain.html", 190, m.Domain, 0},
      {"executive.html", 298, 1, 1},
      {"file.html", 848, m.File, 0},
      {"filedeliv.html", 935, m.FileDelivery, 0},
      {"host.html", 362, m.Host, 0},
      {"serverperf.html", 910, m.ServerPerformance, 0},
      {"session.html", 660, m.Session, 0},
      {"time.html", 722, m.Time, 0},
      {"traffic.html", 1013, m.Traffic, 0},
      {"user.html", 765, m.User, 0},
  };
  // The row count comes from the array, 13 at present, so a new page needs only its row. The array
  // ends with this call, so the returned data must not point into it.
  return CollectFramePageData(s->Organization, s->Paths, items, static_cast<int>(sizeof items / sizeof items[0]),
                              periods, custom, archive);
}

}  // namespace

int CreateFTPReportTopHTML(const char* path, ProgramOptions* options, FTPReportOptions* settings,
                           VSDBCategoryResult* categories, VSDBReports* custom, VSDBArchive* archive, int bUpdate) {
  return WriteFrameTopHTML(path, options, Collect(settings, categories, custom, archive), bUpdate);
}

int CreateFTPIndexHTML(const char* path, ProgramOptions* options, FTPReportOptions* settings,
                       VSDBCategoryResult* categories, int updating) {
  // The index page gets null for custom reports and archive, as does the month page below, so
  // Collect has to work without them.
  return WriteFrameIndexHTML(path, options, Collect(settings, categories, nullptr, nullptr), updating);
}

int CreateFTPNoFramesHTML(const char* path, const char* category, ProgramOptions* options, FTPReportOptions* settings,
                          VSDBCategoryResult* categories, VSDBReports* custom, VSDBArchive* archive) {
  return WriteFrameNoFramesHTML(path, category, options, Collect(settings, categories, custom, archive));
}

int CreateFTPNoFramesMonthHTML(const char* path, ProgramOptions* options, FTPReportOptions* settings,
                               VSDBCategoryResult* categories) {
  return WriteFrameNoFramesMonthHTML(path, options, Collect(settings, categories, nullptr, nullptr));
}
