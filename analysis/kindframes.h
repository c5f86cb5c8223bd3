// The frame pages of each kind analysed from logs (web, proxy, FTP), found
// by the kind's settings class: what the update and the engine stand-in write
// for any of the three through one template.
#pragma once

#include "ftp/ftpframes.h"
#include "ftp/ftpsettings.h"
#include "proxy/proxyframes.h"
#include "proxy/proxysettings.h"
#include "web/options/webframes.h"
#include "web/options/websettings.h"

// The four writers of a kind, by name.
template <auto TopWriter, auto IndexWriter, auto PeriodsWriter, auto SummariesWriter>
struct FrameWriters {
  static constexpr auto Top = TopWriter;              // "rpttop.html"
  static constexpr auto Index = IndexWriter;          // the frameset "index.html"
  static constexpr auto Periods = PeriodsWriter;      // the periods without frames
  static constexpr auto Summaries = SummariesWriter;  // one period's pages without frames
};

template <class Settings>
struct KindFrames;

template <>
struct KindFrames<WebReportOptions>
    : FrameWriters<CreateWebReportTopHTML, CreateWebIndexHTML, CreateWebNoFramesMonthHTML, CreateWebNoFramesHTML> {};
template <>
struct KindFrames<ProxyReportOptions> : FrameWriters<CreateProxyReportTopHTML, CreateProxyIndexHTML,
                                                     CreateProxyNoFramesMonthHTML, CreateProxyNoFramesHTML> {};
template <>
struct KindFrames<FTPReportOptions>
    : FrameWriters<CreateFTPReportTopHTML, CreateFTPIndexHTML, CreateFTPNoFramesMonthHTML, CreateFTPNoFramesHTML> {};
