/*
 * Turns a report's type number into the functions that serve it, through one constant table.
 * DoReportOptions looks the type up and calls its options handler; the update handler is reached
 * through the row that pReportKindRoles returns. Kinds analysed from logs get their functions from
 * templates over a description class, while the site-wide kinds share theirs and are told apart by
 * the type or the loaded settings. Both update paths load the settings and set the locale before
 * they answer.
 */
#include "admin/kindroles.h"

#include <cstring>
#include <memory>
#include <string>

#include "ftp/ftpdescription.h"
#include "ftp/ftphandler.h"
#include "install/reportkinds.h"
#include "proxy/proxydescription.h"
#include "proxy/proxyhandler.h"
#include "runs/reportupdate.h"
#include "sitewide/siteoptions.h"
#include "sitewide/sitepages.h"
#include "sitewide/sitesettings.h"
#include "web/options/webdescription.h"
#include "web/options/webhandler.h"

namespace {

// The traffic kinds' handlers know their own kind.
template <Status (*Handler)(std::ostream&, ProgramOptions&, const char*, CZarnCGI&)>
Status TrafficOptions(std::ostream& out, ProgramOptions& options, const char* report, int, CZarnCGI& request) {
  // The type is dropped here only so that these handlers fit the signature of the table.
  return Handler(out, options, report, request);
}

// The settings of a report as the update reads them, with the locale they
// set; the failure when they cannot be used.
template <class Settings>
Status LoadUpdateSettings(ProgramOptions& options, const char* report, Settings& settings) {
  std::string config = options.ReportDataDir(report) + report + ".cfg";
  // The locale is set only after a successful load, since it comes from the settings just read.
  if (Status loaded = settings.LoadOptions(config.c_str(), report, &options); !loaded) return loaded;
  SetLocale(&settings.Locale);
  return Status::Ok();
}

// A kind analysed from logs (its description K): while the engine runs, its
// top frame offers the executive summary of all dates, and its frameset
// shows the status page.
template <class K>
Status TrafficUpdate(ProgramOptions& options, const char* report, CZarnCGI& request, Answer& answer) {
  using Settings = typename K::Settings;
  auto settings = std::make_unique<Settings>();
  if (Status loaded = LoadUpdateSettings(options, report, *settings); !loaded) return loaded;
  Settings* s = settings.get();
  // The callback gets a plain pointer because the owning one cannot be copied into it; the
  // settings live until this function returns. Start and status are not told apart here: the
  // request is passed on whole.
  return AnswerUpdateRequest(options, UpdateTargetOf(report, *s, [&options, s] {
                               using Frames = typename K::Frames;
                               // The frame results are dropped, so a frame that could not be
                               // written does not stop the update.
                               const std::string html = s->Paths.HTMLDir;
                               (void)Frames::Top((html + "rpttop.html").c_str(), &options, s, nullptr, nullptr,
                                                 nullptr, 1);
                               (void)Frames::Index((html + "index.html").c_str(), &options, s, nullptr, 1);
                             }),
                             request, answer);
}

Status SiteWideUpdate(ProgramOptions& options, const char* report, CZarnCGI& request, Answer& answer) {
  auto settings = std::make_unique<AdminReportOptions>();
  if (Status loaded = LoadUpdateSettings(options, report, *settings); !loaded) return loaded;
  // Only "status" asks for progress; any other value of base is treated as an update.
  if (std::strcmp(request.GetValue("base"), "status") != 0)
    return DoOverallUpdate(options, *settings, report, request, answer);
  answer = ReportUpdateStatus(options, report, settings->Paths, "Full/bandwidth.html");
  return Status::Ok();
}

// A new kind needs a row here, or its requests end as InvalidSettings. Types must be unique, as
// the search stops at the first match.
const ReportKindRoles kRoles[] = {
    {WebDescription::kType, TrafficOptions<DoWebReportOptions>, TrafficUpdate<WebDescription>},
    {ProxyDescription::kType, TrafficOptions<DoProxyReportOptions>, TrafficUpdate<ProxyDescription>},
    {FTPDescription::kType, TrafficOptions<DoFTPReportOptions>, TrafficUpdate<FTPDescription>},
    {kSiteWebReport, DoAdminReportOptions, SiteWideUpdate},
    {kSiteProxyReport, DoAdminReportOptions, SiteWideUpdate},
    {kSiteFTPReport, DoAdminReportOptions, SiteWideUpdate},
};

}  // namespace

// The row is part of a constant table: it stays valid for the whole run and is not the caller's to
// free.
const ReportKindRoles* pReportKindRoles(int type) {
  for (const ReportKindRoles& r : kRoles)
    if (r.type == type) return &r;
  return nullptr;
}

Status DoReportOptions(std::ostream& out, ProgramOptions& options, const char* report, int type, CZarnCGI& request) {
  const ReportKindRoles* roles = pReportKindRoles(type);
  if (!roles) return Status::InvalidSettings();
  return roles->DoOptions(out, options, report, type, request);
}
