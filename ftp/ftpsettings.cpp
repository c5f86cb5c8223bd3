/*
 * Fixes how the settings of an FTP report are laid out in their file and filled from the web
 * forms. Load and save both run through Fields, the form methods fill the same members, and
 * NormaliseForSave brings them to their stored form.
 */
#include "ftp/ftpsettings.h"

#include <cstring>

#include "util/escape.h"

// The position of an entry is its place in the stored mask, so moving one changes what existing
// files mean.
const MaskSwitch<FTPReportMask> kFTPSummarySwitches[12] = {
    {"HostSummary", &FTPReportMask::Host},
    {"UserSummary", &FTPReportMask::User},
    {"DomainSummary", &FTPReportMask::Domain},
    {"FileSummary", &FTPReportMask::File},
    {"DateSummary", &FTPReportMask::Date},
    {"DOWSummary", &FTPReportMask::DOW},
    {"TimeSummary", &FTPReportMask::Time},
    {"SessionSummary", &FTPReportMask::Session},
    {"DirectorySummary", &FTPReportMask::Directory},
    {"FileDeliverySummary", &FTPReportMask::FileDelivery},
    {"ServerPerformanceSummary", &FTPReportMask::ServerPerformance},
    {"TrafficSummary", &FTPReportMask::Traffic},
};

// The sequence is the file format: a call added in the middle would shift each later value when an
// older file is loaded.
template <class V>
void FTPReportValues::Fields(V& v) {
  v.Text(Organization);
  v.Text(SiteUrl);
  v.Long(SessionThreshold);
  v.Int(CaseSensitive);
  v.Int(ResolveHosts);
  LocaleFields(v, Locale);
  v.Text(AnonRoot);
  ReportCommonFields(v, *this);
  v.Pairs(infile);
  v.Pairs(exfile);
  v.Groups(hostgrp, kGroupValue);
}

void FTPReportValues::NormaliseForSave() {
  // "ftp://" and the host only. The scheme is case-insensitive, so
  // "FTP://ftp.example.com/pub" keeps its scheme rather than gaining a second.
  NormaliseSiteAddress(SiteUrl, sizeof SiteUrl, {"ftp://"}, 6);
  if (SessionThreshold == 0) SessionThreshold = 30;
}

void FTPReportOptions::CGILoadGeneralOptions(CZarnCGI& request) {
  FormText(request, "Organization", Organization);
  FormText(request, "SiteUrl", SiteUrl);
  SessionThreshold = FormLong(request, "SessionThreshold");
  CaseSensitive = FormSwitch(request, "CaseSensitive");
  ResolveHosts = FormSwitch(request, "ResolveHosts");
}

void FTPReportOptions::CGILoadAdvancedOptions(CZarnCGI& request) {
  FormText(request, "AnonRoot", AnonRoot);
  CGILoadLookups(request);
  // Both kinds of slash go, so "/pub/" is kept as "/pub".
  TrimTrailing(AnonRoot, "/\\");
}

// Scaffolding shared by every kind, compiled here for the FTP kind.
template class ReportSettings<FTPReportValues>;
