// The engine stand-in run as the administration runs it, over logs written
// here: what it stores is compared with counts made directly from the log
// lines, a log read in two appended parts with the same log read at once,
// and a run killed half-way and run again with a run that was never
// interrupted.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "analysis/ingest.h"
#include "ftp/ftpdb.h"
#include "ftp/ftprecords.h"
#include "ftp/ftpsettings.h"
#include "install/archive.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/reports.h"
#include "install/vsr.h"
#include "programs/start/consolenotes.h"
#include "proxy/proxydb.h"
#include "proxy/proxyrecords.h"
#include "proxy/proxysettings.h"
#include "runs/reportlock.h"
#include "runs/runstate.h"
#include "sitewide/siteresult.h"
#include "sitewide/sitesettings.h"
#include "store/isam.h"
#include "support/child.h"
#include "support/damage.h"
#include "support/formerkeys.h"
#include "support/install.h"
#include "support/mdbdump.h"
#include "support/siterows.h"
#include "support/storeenv.h"
#include "traffic/classify.h"
#include "traffic/traffictables.h"
#include "util/crypt.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/db/webrecords.h"
#include "web/db/webresult.h"
#include "web/options/websettings.h"

namespace {

using vtest::InstallTree;

// ---------------------------------------------------------------- the logs

struct LogLine {
  int host;     // index into the hosts
  int page;     // index into the pages
  int status;
  long bytes;
  long when;    // seconds after the log's first moment
};

const char* const kPages[] = {"/index.html", "/shop/list.html?item=3", "/shop/item.html", "/img/logo.gif",
                              "/style.css",  "/about/", "/missing.html", "/news/<b>&amp;.html"};
bool IsView(const LogLine& l) {
  std::string p = kPages[l.page];
  return l.status < 400 && p.find(".gif") == std::string::npos && p.find(".css") == std::string::npos;
}
std::string PageText(int page) {
  std::string p = kPages[page];
  return p.substr(0, p.find('?'));
}
std::string HostText(int host) { return "client" + std::to_string(host) + ".example.net"; }

// Lines of a log: hosts return in visits of a few requests, with pauses
// within and between visits well clear of the 30-minute threshold, across
// the end of a month.
std::vector<LogLine> MakeLines(int count, unsigned seed) {
  std::vector<LogLine> out;
  std::map<int, long> next;  // host -> its next moment
  unsigned s = seed;
  auto rnd = [&s](unsigned n) {
    s = s * 1103515245u + 12345u;
    return (s >> 8) % n;
  };
  long clock = 0;
  for (int i = 0; i < count; ++i) {
    clock += 7 + rnd(20);
    int host = static_cast<int>(rnd(20));
    int page = static_cast<int>(rnd(8));
    int status = page == 6 ? 404 : (rnd(10) == 0 ? 304 : 200);
    // Within a visit a host comes back after at most 10 minutes; one pause
    // in five is a new visit, an hour or more later.
    long& at = next[host];
    if (at < clock) at = clock;
    at += rnd(5) == 0 ? 3600 + rnd(7200) : 30 + rnd(600);
    out.push_back(LogLine{host, page, status, static_cast<long>(rnd(50000)), at});
  }
  std::sort(out.begin(), out.end(), [](const LogLine& a, const LogLine& b) { return a.when < b.when; });
  return out;
}

// 30 January 2001, 20:00:00, plus seconds.
std::string NcsaTime(long seconds) {
  struct tm t = {};
  t.tm_year = 101, t.tm_mon = 0, t.tm_mday = 30, t.tm_hour = 20;
  time_t base = timegm(&t) + seconds;
  gmtime_r(&base, &t);
  char buf[64];
  strftime(buf, sizeof buf, "%d/%b/%Y:%H:%M:%S +0000", &t);
  return buf;
}

std::string NcsaLog(const std::vector<LogLine>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    const LogLine& l = lines[i];
    out += HostText(l.host) + " - - [" + NcsaTime(l.when) + "] \"GET " + kPages[l.page] + " HTTP/1.0\" " +
           std::to_string(l.status) + " " + std::to_string(l.bytes) +
           " \"http://referrer.example/\" \"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)\"\n";
  }
  return out;
}

// The same lines as a W3C extended log whose only field and date headers
// open it (when header is set).
std::string W3CLog(const std::vector<LogLine>& lines, size_t from, size_t to, bool header) {
  std::string out = header ? "#Software: a test\n#Date: 2001-01-30 20:00:00\n"
                             "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n"
                           : "";
  for (size_t i = from; i < to; ++i) {
    const LogLine& l = lines[i];
    time_t t = 980884800 + l.when;  // 30 January 2001, 20:00:00 UTC
    struct tm tm;
    gmtime_r(&t, &tm);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    out += std::string(when) + " " + HostText(l.host) + " GET " + PageText(l.page) + " " + std::to_string(l.status) +
           " " + std::to_string(l.bytes) + "\n";
  }
  return out;
}

// Adds text to path as a gzip member of its own, as "gzip -c >>" does.
bool AppendGzipMember(const std::string& path, const std::string& text) {
  gzFile f = gzopen(path.c_str(), "ab");
  if (!f) return false;
  bool ok = gzwrite(f, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  return gzclose(f) == Z_OK && ok;
}

// The same lines in the proxy cache's and the FTP server's formats: every
// line of a proxy log with a status below 400 is a view, every line of a
// transfer log a download.
std::string SquidLog(const std::vector<LogLine>& lines) {
  std::string out;
  for (const LogLine& l : lines) {
    long epoch = 980884800 + l.when;  // 30 January 2001, 20:00:00 UTC
    out += std::to_string(epoch) + ".123    120 " + HostText(l.host) + " TCP_MISS/" + std::to_string(l.status) + " " +
           std::to_string(l.bytes) + " GET http://www.example.com" + kPages[l.page] + " - DIRECT/192.0.2.1 text/html\n";
  }
  return out;
}
std::string WuftpdLog(const std::vector<LogLine>& lines) {
  std::string out;
  for (const LogLine& l : lines) {
    time_t t = 980884800 + l.when;
    struct tm tm;
    gmtime_r(&t, &tm);
    char when[64];
    strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm);
    out += std::string(when) + " 3 " + HostText(l.host) + " " + std::to_string(l.bytes) + " /pub" + PageText(l.page) +
           " b _ o a user ftp 0 * c\n";
  }
  return out;
}

// --------------------------------------------------------------- the tree

struct Report {
  InstallTree tree;
  std::string name;
  std::string log;

  Report(int type, const std::string& report, const std::string& logName, int logType) : name(report) {
    vtest::MakeDirs(tree.dataDir() + name);
    vtest::MakeDirs(tree.htmlDir() + name + "/Full");
    log = tree.root() + logName;
    std::string cfg = tree.dataDir() + name + "/" + name + ".cfg";
    std::string templ = vtest::SourceFile(std::string("data/templates/") +
                                          (type == 1 ? "web.cfg" : type == 2 ? "proxy.cfg" : "ftp.cfg"));
    if (type == 1) SaveWith<WebReportOptions>(templ, cfg, logType);
    if (type == 2) SaveWith<ProxyReportOptions>(templ, cfg, logType);
    if (type == 3) SaveWith<FTPReportOptions>(templ, cfg, logType);
  }

  template <class Settings>
  void SaveWith(const std::string& templ, const std::string& cfg, int logType) {
    Settings s;
    EXPECT_TRUE(s.LoadOptions(templ.c_str(), nullptr, nullptr));
    udtOptionPair* entry = AppendEntry(s.logs);
    entry->type = logType;
    std::snprintf(entry->text, sizeof entry->text, "%s", log.c_str());
    ASSERT_EQ(s.bSaveOptions(cfg.c_str()), SaveResult::kSaved);
  }

  std::string dataDir() const { return tree.dataDir() + name + "/"; }

  // Starts the stand-in on this report, or on another of its tree; the
  // caller waits for it.
  pid_t Start(const char* mode, const std::string& report = std::string()) const {
    std::string program = vtest::BuiltProgram("vistrel_standin");
    std::string which = report.empty() ? name : report;
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(program.c_str(), "vistrel", which.c_str(), mode, "-quiet", "-dir", tree.root().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  int Run(const char* mode, const std::string& report = std::string()) const {
    int status = 0;
    waitpid(Start(mode, report), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A run of r, and how long it took.
int TimedRun(const Report& r, const char* mode, std::chrono::steady_clock::duration* took) {
  auto began = std::chrono::steady_clock::now();
  int status = r.Run(mode);
  *took = std::chrono::steady_clock::now() - began;
  return status;
}

// ------------------------------------------------------- what a db holds

// The records a run leaves that the reports and the site-wide tally read,
// as text: totals and traffic of every period, the hosts and pages tallies,
// and the stored summaries the run refreshed. Ids are written as texts, so
// two databases compare whatever order their ids were handed out in.
std::string WebDump(const std::string& dataDir) {
  std::ostringstream out;
  WebDB db(dataDir.c_str(), 1, 0);
  std::unique_ptr<VSDBCategoryResult> periods(db.pGetCategories(1, 3, 0));
  char category[21];
  WebFilter filter;
  filter.Clear();
  for (int st = periods->bGetFirst(category); st == 0; st = periods->bGetNext(category)) {
    DBWebTotalResult t;
    db.GetTotals(category, &t);
    out << category << " totals hits " << t.Hits << " views " << t.Views << " visits " << t.Visits << " mb "
        << t.MB << " bytes " << t.Bytes << " errors " << t.ErrorHits << " from " << t.StartDate << ":"
        << t.StartTime << " to " << t.EndDate << ":" << t.EndTime << " browsers " << t.Browsers << " platforms "
        << t.Platforms << "\n";
    auto rows = [&](std::unique_ptr<DBWebResult> r, const char* what, void (WebDB::*text)(char*, long)) {
      std::map<std::string, std::string> sorted;
      long key;
      WebTally row;
      for (int s = r->bGetFirst(category, key, &row); s == 0; s = r->bGetNext(key, &row)) {
        char name[300] = {};
        if (text)
          (db.*text)(name, key);
        else
          std::snprintf(name, sizeof name, "%ld", key);
        sorted[name] = std::to_string(row.Visits) + "/" + std::to_string(row.Views);
      }
      for (auto& [k, v] : sorted) out << "  " << what << " " << k << " " << v << "\n";
    };
    rows(db.pGetFilteredHosts(0, category, &filter, kSortByVisits, 0, 0), "host", &WebDB::GetHostFromID);
    rows(db.pGetFilteredPages(0, category, &filter, 0, 0), "page", &WebDB::GetPageFromID);
    rows(db.pGetFilteredBrowsers(0, category, &filter, kSortByVisits, 1, 1), "stored-browser",
         &WebDB::GetBrowserFromID);
    rows(db.pGetFilteredPlatforms(0, category, &filter, kSortByVisits, 1, 1), "stored-platform",
         &WebDB::GetPlatformFromID);
    for (const char* summary : {"time", "dow"}) {
      std::unique_ptr<DBWebResult> r(summary[0] == 't' ? db.pGetFilteredTimes(category, &filter, 1, 1)
                                                       : db.pGetFilteredDayOfWeek(category, &filter, 1, 1));
      for (long k = 1; k <= 24; ++k) {
        WebTally row;
        r->GetResultKey(category, k, &row);
        if (row.Visits || row.Views) out << "  " << summary << " " << k << " " << row.Visits << "/" << row.Views << "\n";
      }
    }
  }
  for (long day = 2451900; day < 2451960; ++day) {
    DBWebTraffic t;
    if (db.GetTraffic(day, &t) == 0) out << "day " << day << " " << t.Hits << " " << t.MB << " " << t.Bytes << "\n";
  }
  return out.str();
}

// Every row, whole, of the stored hours, days of the week, browsers and
// platforms of each period.
std::string StoredSummaries(const std::string& dataDir) {
  std::ostringstream out;
  WebDB db(dataDir.c_str(), 1, 0);
  std::unique_ptr<VSDBCategoryResult> periods(db.pGetCategories(1, 3, 0));
  std::set<std::string> categories{"Full"};
  char category[21];
  for (int st = periods->bGetFirst(category); st == 0; st = periods->bGetNext(category)) categories.insert(category);
  WebFilter filter;
  filter.Clear();
  auto row = [&out](const std::string& c, const char* summary, long key, const WebTally& t) {
    out << c << " " << summary << " " << key << ": " << t.Visits << " " << t.LastVisitDate << ":" << t.LastVisitTime
        << " " << t.Views << " " << t.LastViewDate << ":" << t.LastViewTime << " " << t.Extra << " " << t.Extra2
        << "\n";
  };
  for (const std::string& c : categories) {
    for (const char* summary : {"time", "dow"}) {
      std::unique_ptr<DBWebResult> r(summary[0] == 't' ? db.pGetFilteredTimes(c.c_str(), &filter, 1, 1)
                                                       : db.pGetFilteredDayOfWeek(c.c_str(), &filter, 1, 1));
      for (long key = 0; key <= 24; ++key) {
        WebTally t;
        if (r->GetResultKey(c.c_str(), key, &t) == 0) row(c, summary, key, t);
      }
    }
    for (const char* summary : {"browser", "platform"}) {
      // A read-only database's dirty-only query is the stored summary as it is.
      std::unique_ptr<DBWebResult> r(summary[0] == 'b'
                                         ? db.pGetFilteredBrowsers(0, c.c_str(), &filter, kSortByVisits, 1, 1)
                                         : db.pGetFilteredPlatforms(0, c.c_str(), &filter, kSortByVisits, 1, 1));
      long key;
      WebTally t;
      for (int st = r->bGetFirst(c.c_str(), key, &t); st == 0; st = r->bGetNext(key, &t)) row(c, summary, key, t);
    }
  }
  return out.str();
}

// The open visits stored, as text in visitor order: each visitor's host,
// the moment the open record gives and its visit's views and first and
// last moments, so that two databases compare whatever ids they handed out.
std::string OpenVisits(const std::string& dataDir) {
  WebDB db(dataDir.c_str(), 1, 0);
  std::vector<TrafficDB::StoredOpen> open;
  EXPECT_EQ(db.iReadOpen(open), 0);
  std::set<std::string> rows;
  for (const TrafficDB::StoredOpen& o : open) {
    DBWebVisit v{};
    EXPECT_EQ(db.GetVisit(o.visitID, &v), 0);
    char host[300] = {};
    db.GetHostFromID(host, v.HostID);
    rows.insert(std::string(host) + " at " + std::to_string(o.date) + ":" + std::to_string(o.time) + " views " +
                std::to_string(v.Views) + " from " + std::to_string(v.FirstViewDate) + ":" +
                std::to_string(v.FirstViewTime) + " to " + std::to_string(v.LastViewDate) + ":" +
                std::to_string(v.LastViewTime));
  }
  EXPECT_EQ(static_cast<long>(open.size()), db.lOpenCount());
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// Each kind of report as the tests write its log: the report's type, the
// log's type, the writer of its lines and the report's files; the status of
// a read-only open of its database; and, where the tests read them, the
// figures its pages show and its stored summaries whole, as text.
struct LogKind {
  int type, logType;
  std::string (*log)(const std::vector<LogLine>&);
  const AdminFileTable* table;
  int (*look)(const std::string& dir);
  std::string (*figures)(const std::string& dir);
  std::string (*stored)(const std::string& dir);
};
const LogKind kLogKinds[] = {
    {1, 2, [](const std::vector<LogLine>& l) { return NcsaLog(l, 0, l.size()); }, &kAdminWebFiles,
     [](const std::string& d) { return WebDB(d.c_str(), 1, 0).OpenStatus.code(); }, WebDump, StoredSummaries},
    {2, 14, SquidLog, &kAdminProxyFiles, [](const std::string& d) { return ProxyDB(d.c_str(), 1, 0).OpenStatus.code(); },
     nullptr, nullptr},
    {3, 11, WuftpdLog, &kAdminFTPFiles, [](const std::string& d) { return FTPDB(d.c_str(), 1, 0).OpenStatus.code(); },
     nullptr, nullptr},
};

// The counts made from the lines: views per page, and visits and views per
// host, a visit ending after a pause of more than 30 minutes.
struct Counted {
  std::map<std::string, long> pageViews;
  std::map<std::string, std::pair<long, long>> hostVisitsViews;
  long hits = 0, views = 0, visits = 0, bytes = 0;
};
Counted Count(const std::vector<LogLine>& lines, bool (*isView)(const LogLine&) = IsView) {
  Counted c;
  std::map<int, long> last;
  for (const LogLine& l : lines) {
    ++c.hits;
    c.bytes += l.bytes;
    if (!isView(l)) continue;
    ++c.views;
    ++c.pageViews[PageText(l.page)];
    auto& hv = c.hostVisitsViews[HostText(l.host)];
    auto it = last.find(l.host);
    if (it == last.end() || l.when - it->second > 1800) ++hv.first, ++c.visits;
    ++hv.second;
    last[l.host] = l.when;
  }
  return c;
}

// The visits and views of every host over "Full", by the host's text.
std::map<std::string, std::pair<long, long>> HostVisitsViews(WebDB& db) {
  WebFilter filter;
  filter.Clear();
  std::map<std::string, std::pair<long, long>> hosts;
  std::unique_ptr<DBWebResult> res(db.pGetFilteredHosts(0, "Full", &filter, kSortByVisits, 0, 0));
  long key;
  WebTally row;
  for (int st = res->bGetFirst("Full", key, &row); st == 0; st = res->bGetNext(key, &row)) {
    char text[200];
    db.GetHostFromID(text, key);
    hosts[text] = {row.Visits, row.Views};
  }
  return hosts;
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The views of each page over "Full", by page.
std::map<std::string, long> FullPageViews(WebDB& db) {
  WebFilter filter;
  filter.Clear();
  std::map<std::string, long> pages;
  std::unique_ptr<DBWebResult> res(db.pGetFilteredPages(0, "Full", &filter, 0, 0));
  long key;
  WebTally row;
  for (int st = res->bGetFirst("Full", key, &row); st == 0; st = res->bGetNext(key, &row)) {
    char text[300];
    db.GetPageFromID(text, key);
    pages[text] = row.Views;
  }
  return pages;
}

// ------------------------------------------------------------------ tests

TEST(Ingest, WebCountsEqualThoseMadeFromTheLog) {
  std::vector<LogLine> lines = MakeLines(3000, 1);
  Report r(1, "shop", "access.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_TRUE(vtest::WriteFile(r.tree.root() + "rpttop.html",
                               vtest::ReadFile(vtest::SourceFile("data/templates/rpttop.html"))));
  ASSERT_EQ(r.Run("-clobber"), 0);

  Counted want = Count(lines);
  WebDB db(r.dataDir().c_str(), 1, 0);
  EXPECT_EQ(HostVisitsViews(db), want.hostVisitsViews);
  EXPECT_EQ(FullPageViews(db), want.pageViews);
  DBWebTotalResult t;
  ASSERT_EQ(db.GetTotals("Full", &t), 0);
  EXPECT_EQ(t.Hits, want.hits);
  EXPECT_EQ(t.Views, want.views);
  EXPECT_EQ(t.Visits, want.visits);
  EXPECT_EQ(t.MB * 1048576 + t.Bytes, want.bytes);
  // The log spans two months, each with its own totals.
  DBWebTotalResult jan, feb;
  EXPECT_EQ(db.GetTotals("200101", &jan), 0);
  EXPECT_EQ(db.GetTotals("200102", &feb), 0);
  EXPECT_EQ(jan.Hits + feb.Hits, want.hits);
  EXPECT_EQ(jan.Browsers, 1);

  // The report's window: its frameset over the executive summary of all
  // dates, which says what the database holds; the top frame offers both
  // months, each with its own page; a window that watched the update is
  // sent back to the frameset.
  const std::string html = r.tree.htmlDir() + "shop/";
  std::string frameset = vtest::ReadFile(html + "index.html");
  EXPECT_NE(frameset.find("SRC=\"rpttop.html\" NAME=\"rptTop\""), std::string::npos) << frameset;
  EXPECT_NE(frameset.find("SRC=\"Full/executive.html\" NAME=\"rptBody\""), std::string::npos) << frameset;
  std::string page = vtest::ReadFile(html + "Full/executive.html");
  EXPECT_NE(page.find("<TD>Full</TD><TD>" + std::to_string(want.hits) + "</TD><TD>" + std::to_string(want.views) +
                      "</TD><TD>" + std::to_string(want.visits) + "</TD><TD>" + std::to_string(want.bytes) + "</TD>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<TD>2001-01-30 20:"), std::string::npos) << page;
  std::string month = vtest::ReadFile(html + "200102/executive.html");
  EXPECT_NE(month.find("<TD>200102</TD><TD>" + std::to_string(feb.Hits) + "</TD>"), std::string::npos) << month;
  EXPECT_EQ(month.find("<TD>200101</TD>"), std::string::npos) << month;
  std::string top = vtest::ReadFile(html + "rpttop.html");
  EXPECT_NE(top.find("<OPTION VALUE=\"200101\">"), std::string::npos) << top;
  EXPECT_NE(top.find("<OPTION VALUE=\"executive.html\" SELECTED>"), std::string::npos) << top;
  EXPECT_EQ(top.find("<OPTION VALUE=\"browser.html\">"), std::string::npos) << top;
  std::string progress = vtest::ReadFile(html + "Full/update.html");
  EXPECT_NE(progress.find("parent.location = \"" + std::string("http://127.0.0.1/vistrel/") + "shop/index.html\""),
            std::string::npos)
      << progress;
  // Nothing of the run is left beside the database: no lock, no backup.
  for (const std::string& n : DirectoryNames(r.dataDir())) {
    EXPECT_NE(n, "shop.lck");
    EXPECT_EQ(n.rfind("run.", 0), std::string::npos) << n;
  }
}

// A request is a page view unless the extension of its page (the address
// up to the query) is an image's, a style sheet's or a script's, in any case.
// A run keeps each visit under way as the fields before its record's texts
// (its host's first) and writes it from those alone: every stored field of
// the three visit records must lie there, or a run would lose it.
TEST(Ingest, AVisitRecordStoresNothingPastItsHost) {
  struct Record {
    const char* name;
    const RecordLayout& layout;
    size_t host;
  };
  const Record records[] = {{"web visit", schemaWebVisit, offsetof(DBWebVisit, Host)},
                            {"proxy session", schemaProxyDBSession, offsetof(DBProxySession, Host)},
                            {"FTP session", schemaFTPDBSession, offsetof(DBFTPSession, Host)}};
  for (const Record& r : records) {
    SCOPED_TRACE(r.name);
    for (int i = 0; i < r.layout.count; ++i) {
      const RecordField& f = r.layout.fields[i];
      if (f.kind == FieldKind::Zero) continue;
      size_t end = f.member + (f.kind == FieldKind::Text ? f.width + 1u : sizeof(long));
      EXPECT_LE(end, r.host) << f.name;
    }
  }
}

TEST(Ingest, ImagesStyleSheetsAndScriptsAreHitsButNotViews) {
  struct Case {
    const char* request;
    bool view;
  } cases[] = {
      {"/a.GIF", false},         {"/b.JpEg", false},          {"/c.js", false},       {"/d.json", true},
      {"/e.css?x=1", false},     {"/f.html?img=.gif", true},  {"/g.png/", true},      {"/h.gif.html", true},
      {"/gif", true},            {"/i.Ico", false},           {"/.js", false},        {"/j.min.JS", false},
      {"/", true},               {"/k.jpg?", false},          {"/l.pngx", true},      {"/m.", true},
  };
  std::string log;
  long views = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    log += "client.example.net - - [" + NcsaTime(static_cast<long>(i) * 10) + "] \"GET " + cases[i].request +
           " HTTP/1.0\" 200 100 \"-\" \"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)\"\n";
    views += cases[i].view;
  }
  Report r(1, "kinds", "kinds.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, log));
  ASSERT_EQ(r.Run("-clobber"), 0);
  WebDB db(r.dataDir().c_str(), 1, 0);
  std::map<std::string, long> pages = FullPageViews(db);
  for (const Case& c : cases) {
    std::string page(c.request);
    page = page.substr(0, page.find('?'));
    EXPECT_EQ(pages.count(page), c.view ? 1u : 0u) << c.request;
  }
  DBWebTotalResult t;
  ASSERT_EQ(db.GetTotals("Full", &t), 0);
  EXPECT_EQ(t.Hits, static_cast<long>(std::size(cases)));
  EXPECT_EQ(t.Views, views);
}

// The proxy and FTP kinds through the same routine: their totals against
// the counts made from the lines.
TEST(Ingest, ProxyAndFTPTotalsEqualThoseMadeFromTheLog) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(1500, 5);
  Counted views = Count(lines, [](const LogLine& l) { return l.status < 400; });
  Counted downloads = Count(lines, [](const LogLine&) { return true; });
  struct Case {
    int type;
    std::string log;
    int logType;
    const Counted& want;
  } cases[] = {
      {2, SquidLog(lines), 14, views},
      {3, WuftpdLog(lines), 11, downloads},
      {3, WuftpdLog(lines), 0, downloads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 100 + c.logType);
    Report r(c.type, "k", "k.log", c.logType);
    ASSERT_TRUE(vtest::WriteFile(r.log, c.log));
    ASSERT_EQ(r.Run("-clobber"), 0);
    long hits, shown, sessions, mb, bytes;
    if (c.type == 2) {
      ProxyDB db(r.dataDir().c_str(), 1, 0);
      DBProxyTotalResult t;
      ASSERT_EQ(db.GetTotals("Full", &t), 0);
      hits = t.Hits, shown = t.Views, sessions = t.Sessions, mb = t.MB, bytes = t.Bytes;
    } else {
      FTPDB db(r.dataDir().c_str(), 1, 0);
      DBFTPTotalResult t;
      ASSERT_EQ(db.GetTotals("Full", &t), 0);
      hits = t.Hits, shown = t.Downloads, sessions = t.Sessions, mb = t.MB, bytes = t.Bytes;
    }
    EXPECT_EQ(hits, c.want.hits);
    EXPECT_EQ(shown, c.want.views);
    EXPECT_EQ(sessions, c.want.visits);
    EXPECT_EQ(mb * 1048576 + bytes, c.want.bytes);
    EXPECT_NE(vtest::ReadFile(r.tree.htmlDir() + "k/Full/executive.html")
                  .find("<TD>Full</TD><TD>" + std::to_string(c.want.hits)),
              std::string::npos);
  }
  unsetenv("TZ");
}

// Every view (download) falls in some hour and on some day, and each visit
// (session) in the hour and on the day of its first view: what a site-wide
// report of each kind shows by hour and by day of the week, over a member
// analysed by the engine stand-in, equals a count made from the log lines,
// hour by hour and day by day, whatever the member's summary switches.
// Lists r's report as "member" of its type and a site-wide report "site"
// of the same kind over it, with its directories and settings.
void AddSiteOver(const Report& r, int type) {
  {
    VSDBReports list(r.tree.dataDir().c_str(), 0, 0);
    ASSERT_EQ(list.AddReport(r.name.c_str(), "Member", type), 0);
    ASSERT_EQ(list.AddReport("site", "Site", 100 + type), 0);
  }
  vtest::MakeDirs(r.tree.dataDir() + "site");
  vtest::MakeDirs(r.tree.htmlDir() + "site/Full");
  AdminReportOptions site;
  site.ReportType = 100 + type;
  ASSERT_EQ(site.bSaveOptions((r.tree.dataDir() + "site/site.cfg").c_str()), SaveResult::kSaved);
}

TEST(Ingest, ASiteWideReportsHoursAndDaysEqualTheLogForEveryKind) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(1500, 9);
  struct Case {
    int type;
    std::string log;
    int logType;
    bool (*isView)(const LogLine&);
  } cases[] = {
      {1, NcsaLog(lines, 0, lines.size()), 2, IsView},
      {2, SquidLog(lines), 14, [](const LogLine& l) { return l.status < 400; }},
      {3, WuftpdLog(lines), 11, [](const LogLine&) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Report r(c.type, "member", "member.log", c.logType);
    ASSERT_TRUE(vtest::WriteFile(r.log, c.log));
    ASSERT_EQ(r.Run("-clobber"), 0);

    // The count from the lines: (visits, views) by hour and by day of the
    // week (1 Sunday; the log begins on a Tuesday at 20:00).
    std::map<long, std::pair<long, long>> hours, days;
    std::map<int, long> last;
    for (const LogLine& l : lines) {
      if (!c.isView(l)) continue;
      long when = 20 * 3600 + l.when;
      long hour = when / 3600 % 24 + 1, day = (when / 86400 + 2) % 7 + 1;
      auto it = last.find(l.host);
      if (it == last.end() || l.when - it->second > 1800) ++hours[hour].first, ++days[day].first;
      ++hours[hour].second, ++days[day].second;
      last[l.host] = l.when;
    }

    // The site-wide report over it, tallied as the engine is started.
    ASSERT_NO_FATAL_FAILURE(AddSiteOver(r, c.type));
    ASSERT_EQ(r.Run("-update", "site"), 0);

    const AdminFileTable& table = c.type == 1 ? kAdminWebFiles : c.type == 2 ? kAdminProxyFiles : kAdminFTPFiles;
    AdminResultSet files(table, (r.tree.dataDir() + "site/").c_str(), 0, 1, 1);
    auto read = [&](const char* file, const char* category, int n) {
      std::map<long, std::pair<long, long>> rows;
      for (int i = 1; i <= n; ++i) {
        AdminTally t;
        files.pFile(file)->GetResultKey(category, std::to_string(i).c_str(), &t);
        if (t.Count1 || t.Count4) rows[i] = {t.Count1, t.Count4};
      }
      return rows;
    };
    EXPECT_EQ(read("time", "Full", 24), hours);
    EXPECT_EQ(read("dow", "Full", 7), days);
    // Each month's hours add up to its days.
    for (const char* month : {"200101", "200102"}) {
      std::pair<long, long> byHour{}, byDay{};
      for (const auto& [k, v] : read("time", month, 24)) byHour.first += v.first, byHour.second += v.second;
      for (const auto& [k, v] : read("dow", month, 7)) byDay.first += v.first, byDay.second += v.second;
      EXPECT_EQ(byHour, byDay) << month;
      EXPECT_GT(byHour.second, 0) << month;
    }
  }
  unsetenv("TZ");
}

TEST(Ingest, TwoAppendedPartsEqualTheWholeLog) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(2500, 2);
  Report whole(1, "whole", "whole.log", 0);  // the type detected
  ASSERT_TRUE(vtest::WriteFile(whole.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(whole.Run("-clobber"), 0);

  // Cut in the middle of visits, in the middle of a line's month, and at
  // the first line of February: the second run then reads no line of
  // January, though visits under way at the cut began there.
  constexpr long kFebruary = 28 * 3600;  // 1 February 2001, 00:00, after the log's first moment
  auto february = std::find_if(lines.begin(), lines.end(), [](const LogLine& l) { return l.when >= kFebruary; });
  ASSERT_TRUE(february != lines.end() && february != lines.begin());
  auto firstOfFebruary = static_cast<size_t>(february - lines.begin());
  Report parts(1, "parts", "parts.log", 2);
  for (size_t cut : {size_t(1100), size_t(1900), firstOfFebruary}) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(vtest::WriteFile(parts.log, NcsaLog(lines, 0, cut)));
    ASSERT_EQ(parts.Run("-clobber"), 0);
    ASSERT_TRUE(vtest::WriteFile(parts.log, NcsaLog(lines, 0, lines.size())));
    ASSERT_EQ(parts.Run("-update"), 0);
    EXPECT_EQ(WebDump(parts.dataDir()), WebDump(whole.dataDir()));
    // The stored summaries whole: their seconds and latest moments too.
    EXPECT_EQ(StoredSummaries(parts.dataDir()), StoredSummaries(whole.dataDir()));
    EXPECT_EQ(OpenVisits(parts.dataDir()), OpenVisits(whole.dataDir()));
  }
  // A run with nothing new changes nothing.
  std::string before = WebDump(parts.dataDir());
  ASSERT_EQ(parts.Run("-update"), 0);
  EXPECT_EQ(WebDump(parts.dataDir()), before);
  // -clobber starts afresh: the same log once more gives the same database.
  ASSERT_EQ(parts.Run("-clobber"), 0);
  EXPECT_EQ(WebDump(parts.dataDir()), WebDump(whole.dataDir()));
  unsetenv("TZ");
}

// An update goes on where the last run stopped in logs of every shape: a
// W3C log whose field and date headers only open it (the lines after the
// cut are read by those headers' fields), and a compressed log grown by a
// gzip member of its own (whose trailer gives that member's length only).
TEST(Ingest, AnUpdateGoesOnWhereTheLastRunStoppedInLogsOfEveryShape) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(1500, 3);
  const size_t cut = 900;
  struct Case {
    const char* name;
    const char* file;
    int type;
    bool gzip;
    std::string (*log)(const std::vector<LogLine>&, size_t, size_t, bool);
  } cases[] = {
      {"w3c", "w3c.log", 3, false, W3CLog},
      {"w3cgz", "w3c.log.gz", 3, true, W3CLog},
      {"ncsagz", "ncsa.log.gz", 2,  true,
       [](const std::vector<LogLine>& l, size_t from, size_t to, bool) { return NcsaLog(l, from, to); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report whole(1, std::string(c.name) + "whole", std::string("whole-") + c.file, c.type);
    Report parts(1, std::string(c.name) + "parts", std::string("parts-") + c.file, c.type);
    std::string first = c.log(lines, 0, cut, true), rest = c.log(lines, cut, lines.size(), false);
    if (c.gzip) {
      ASSERT_TRUE(AppendGzipMember(whole.log, first + rest));
      ASSERT_TRUE(AppendGzipMember(parts.log, first));
    } else {
      ASSERT_TRUE(vtest::WriteFile(whole.log, first + rest));
      ASSERT_TRUE(vtest::WriteFile(parts.log, first));
    }
    ASSERT_EQ(whole.Run("-clobber"), 0);
    ASSERT_EQ(parts.Run("-clobber"), 0);
    ASSERT_TRUE(c.gzip ? AppendGzipMember(parts.log, rest) : vtest::WriteFile(parts.log, first + rest));
    ASSERT_EQ(parts.Run("-update"), 0);
    std::string want = WebDump(whole.dataDir());
    EXPECT_NE(want.find(" " + std::to_string(lines.size()) + " "), std::string::npos) << want.substr(0, 400);
    EXPECT_EQ(WebDump(parts.dataDir()), want);
    ASSERT_EQ(parts.Run("-update"), 0);  // nothing new
    EXPECT_EQ(WebDump(parts.dataDir()), want);
  }
  unsetenv("TZ");
}

// A log past 4 GiB (its middle a hole of the file, which no run reads: the
// stored position is set past it, as a run that read it would have left
// it) is gone on from where the last run stopped, however its position was
// stored: in full, or in the 32 bits of a database written before they
// were widened, whose low half then stands for the last such place the log
// has reached.
TEST(Ingest, AnUpdateGoesOnInALogPastFourGigabytes) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(1200, 4);
  const size_t a = 400, b = 800;
  Report whole(1, "whole", "whole.log", 2);
  ASSERT_TRUE(vtest::WriteFile(whole.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(whole.Run("-clobber"), 0);
  const std::string want = WebDump(whole.dataDir());
  constexpr off_t kHole = (off_t(9) << 29) - 12345;  // a line of zeros ending 4.5 GiB on
  for (bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "stored in 32 bits" : "stored in full");
    Report big(1, "big", "big.log", 2);
    std::string head = NcsaLog(lines, 0, a);
    ASSERT_TRUE(vtest::WriteFile(big.log, head));
    ASSERT_EQ(big.Run("-clobber"), 0);
    // The log grows past 4 GiB: the hole, the line that ends it, more lines.
    ASSERT_EQ(truncate(big.log.c_str(), kHole), 0);
    std::string tail = "\n" + NcsaLog(lines, a, b);
    {
      FILE* f = std::fopen(big.log.c_str(), "ab");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
      std::fclose(f);
    }
    // Where a run that read the first part and the hole stopped.
    const long past = static_cast<long>(kHole) + 1;
    {
      char identity[601] = {};
      std::memcpy(identity, head.data(), 600);
      WebDB db(big.dataDir().c_str(), 0, 0);
      TrafficDB::LogPositions p;
      int type = 2;
      ASSERT_EQ(db.iGetLogPositions(identity, type, p), 0);
      EXPECT_EQ(p.position, static_cast<long>(head.size()));
      p.position = past;
      db.SetLogPositions(identity, type, p);
      ASSERT_EQ(db.WriteStatus.code(), 0);
    }
    if (narrow) {
      // The record as a database written before held it: 617 bytes, the
      // position's low half at 4, companions -1.
      std::string path = big.dataDir() + "log";
      IFIL old = {path.c_str(), -1, 617, 4096, ISAM_EXCLUSIVE, 1, 4096, ISAM_EXCLUSIVE, idxTrafficLog};
      ASSERT_EQ(OPNIFIL(&old), 0);
      unsigned char rec[647] = {};
      ASSERT_EQ(FRSREC(old.dataFileNo + 1, rec), 0);
      for (int at : {4, 8, 12}) std::memset(rec + at, 0xFF, 4);
      uint32_t low = static_cast<uint32_t>(past);
      for (int i = 0; i < 4; ++i) rec[4 + i] = static_cast<unsigned char>(low >> (8 * i));
      ASSERT_EQ(RWTREC(old.dataFileNo, rec), 0);
      ASSERT_EQ(CLIFIL(&old), 0);
      WebDB db(big.dataDir().c_str(), 1, 0);
      TrafficDB::LogPositions p;
      int type = 0;
      ASSERT_EQ(db.iGetLogPositions(head.substr(0, 600).c_str(), type, p), 0);
      EXPECT_FALSE(p.wide);
      EXPECT_EQ((std::vector<long>{p.position, p.referrer, p.agent, p.field}),
                (std::vector<long>{static_cast<long>(low), -1, -1, -1}));
    }
    ASSERT_EQ(big.Run("-update"), 0);
    {
      WebDB db(big.dataDir().c_str(), 1, 0);
      TrafficDB::LogPositions p;
      int type = 0;
      ASSERT_EQ(db.iGetLogPositions(head.substr(0, 600).c_str(), type, p), 0);
      EXPECT_TRUE(p.wide);
      EXPECT_EQ(p.position, static_cast<long>(kHole + off_t(tail.size())));
    }
    // And once more with the rest of the lines, from the position that run
    // stored past 4 GiB.
    std::string rest = NcsaLog(lines, b, lines.size());
    FILE* f = std::fopen(big.log.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), f), rest.size());
    std::fclose(f);
    ASSERT_EQ(big.Run("-update"), 0);
    EXPECT_EQ(WebDump(big.dataDir()), want);
    std::filesystem::remove(big.log);
  }
  unsetenv("TZ");
}

// The open visits an earlier run left, after a run in which most of them
// time out and the rest stay open (some taken up by its lines, some not):
// the database is the one the whole log makes at once. Every visit of the
// first part is still open at its end; the second part starts at its 65th
// minute, when those of its first 35 minutes have timed out.
TEST(Ingest, StoredOpenVisitsThatMostlyCloseEqualTheWholeLog) {
  setenv("TZ", "UTC", 1);
  struct Case {
    const char* what;
    std::vector<int> firstMinutes;  // a host each, in the first part
    std::vector<int> secondHosts;   // lines of the second part, by host (its index in the first, or new)
  } cases[] = {
      {"most close, some left alone, one taken up", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 40, 41, 42}, {11, 30}},
      {"all close", {10, 12, 14, 16, 18}, {1, 31, 32}},
      {"just over half close", {20, 21, 22, 40, 41}, {4, 30}},
      {"most stay open: each deleted", {20, 40, 41, 42, 43}, {30, 3}},
      {"half close", {20, 21, 40, 41}, {30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LogLine> lines;
    for (size_t h = 0; h < c.firstMinutes.size(); ++h)
      lines.push_back(LogLine{static_cast<int>(h), 0, 200, 100, c.firstMinutes[h] * 60L});
    size_t cut = lines.size();
    long when = 65 * 60;
    for (int h : c.secondHosts) lines.push_back(LogLine{h, 2, 200, 200, when++});
    Report whole(1, "whole", "whole.log", 0);
    ASSERT_TRUE(vtest::WriteFile(whole.log, NcsaLog(lines, 0, lines.size())));
    ASSERT_EQ(whole.Run("-clobber"), 0);
    Report parts(1, "parts", "parts.log", 2);
    ASSERT_TRUE(vtest::WriteFile(parts.log, NcsaLog(lines, 0, cut)));
    ASSERT_EQ(parts.Run("-clobber"), 0);
    ASSERT_TRUE(vtest::WriteFile(parts.log, NcsaLog(lines, 0, lines.size())));
    ASSERT_EQ(parts.Run("-update"), 0);
    EXPECT_EQ(OpenVisits(parts.dataDir()), OpenVisits(whole.dataDir()));
    EXPECT_EQ(WebDump(parts.dataDir()), WebDump(whole.dataDir()));
    EXPECT_EQ(StoredSummaries(parts.dataDir()), StoredSummaries(whole.dataDir()));
    // A later run goes on from the visits left open as from the whole log's.
    lines.push_back(LogLine{static_cast<int>(c.firstMinutes.size()) - 1, 0, 200, 300, 80 * 60L});
    for (Report* r : {&whole, &parts}) {
      ASSERT_TRUE(vtest::WriteFile(r->log, NcsaLog(lines, 0, lines.size())));
      ASSERT_EQ(r->Run("-update"), 0);
    }
    EXPECT_EQ(OpenVisits(parts.dataDir()), OpenVisits(whole.dataDir()));
    EXPECT_EQ(WebDump(parts.dataDir()), WebDump(whole.dataDir()));
  }
  unsetenv("TZ");
}

// A visitor is a host and a browser as their id tables tell texts apart:
// hosts that differ in case only are two visitors, and agents that the
// naming calls by one browser are one. Visits of such visitors, under
// way at once, against visits counted from the lines with those rules; the
// log is read whole and in two runs, the second going on with the visits
// the first left open.
TEST(Ingest, VisitorsAreToldApartAsTheirIdsTellThem) {
  const char* const hosts[] = {"Client.example.net", "client.example.net", "CLIENT.EXAMPLE.NET", "client.example.org"};
  const char* const agents[] = {"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)",
                                "Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)",
                                "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.0) Gecko/20020204"};
  struct Line {
    std::string host;
    const char* agent;
    long when;
  };
  std::vector<Line> lines;
  unsigned s = 7;
  auto rnd = [&s](unsigned n) {
    s = s * 1103515245u + 12345u;
    return (s >> 8) % n;
  };
  long clock = 0;
  for (int i = 0; i < 600; ++i) {
    // Every visitor comes back within minutes; one pause in fifteen is long.
    clock += rnd(15) == 0 ? 2400 : 5 + rnd(60);
    lines.push_back(Line{hosts[rnd(4)], agents[rnd(3)], clock});
  }
  auto log = [&lines](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i)
      out += lines[i].host + " - - [" + NcsaTime(lines[i].when) + "] \"GET /index.html HTTP/1.0\" 200 100 \"-\" \"" +
             lines[i].agent + "\"\n";
    return out;
  };

  // The visits counted from the lines: a visitor is the host and the
  // browser the agent is named by.
  BrowserNames names;
  std::map<std::pair<std::string, std::string>, long> last;
  std::map<std::string, std::pair<long, long>> want;  // host text -> visits, views
  long visits = 0;
  std::set<std::string> browsers;
  for (const Line& l : lines) {
    char agent[220], host[220], browser[1000];
    std::snprintf(agent, sizeof agent, "%s", l.agent);
    std::snprintf(host, sizeof host, "%s", l.host.c_str());
    int robot = 0, subscription = 0;
    names.Get(agent, host, robot, subscription, browser, 0, nullptr);
    browsers.insert(browser);
    auto visitor = std::make_pair(l.host, std::string(browser));
    auto it = last.find(visitor);
    auto& hv = want[l.host];
    if (it == last.end() || l.when - it->second > 1800) ++hv.first, ++visits;
    ++hv.second;
    last[visitor] = l.when;
  }
  // The fixture holds what it should: two agents named alike, one not.
  ASSERT_EQ(browsers.size(), 2u);

  Report whole(1, "whole", "whole.log", 2);
  ASSERT_TRUE(vtest::WriteFile(whole.log, log(0, lines.size())));
  ASSERT_EQ(whole.Run("-clobber"), 0);
  Report parts(1, "parts", "parts.log", 2);
  ASSERT_TRUE(vtest::WriteFile(parts.log, log(0, 290)));
  ASSERT_EQ(parts.Run("-clobber"), 0);
  ASSERT_TRUE(vtest::WriteFile(parts.log, log(0, lines.size())));
  ASSERT_EQ(parts.Run("-update"), 0);

  for (const Report* r : {&whole, &parts}) {
    SCOPED_TRACE(r->name);
    WebDB db(r->dataDir().c_str(), 1, 0);
    EXPECT_EQ(HostVisitsViews(db), want);
    DBWebTotalResult t;
    ASSERT_EQ(db.GetTotals("Full", &t), 0);
    EXPECT_EQ(t.Visits, visits);
    EXPECT_EQ(t.Views, static_cast<long>(lines.size()));
  }
}

// A run that starts afresh tallies the hours, the days of the week, the
// browsers and the platforms as its visits close: every row, its seconds
// and latest moments too, is what the refreshes write when they walk the
// same database afterwards. Visits cross from one month into the next, and
// some are still open at the end.
TEST(Ingest, SummariesOfAFreshRunEqualTheRefresh) {
  std::vector<LogLine> lines = MakeLines(3000, 6);
  Report r(1, "fresh", "fresh.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(r.Run("-clobber"), 0);
  std::string tallied = StoredSummaries(r.dataDir());
  for (const char* part : {"200101 time", "200102 time", "200101 dow", "200102 dow", "Full time", "Full dow",
                           "200101 browser", "200102 platform", "Full browser", "Full platform"})
    EXPECT_NE(tallied.find(part), std::string::npos) << part << "\n" << tallied;

  // The summaries made again by the refreshes over every visit.
  for (const std::string& n : DirectoryNames(r.dataDir())) {
    for (const char* stem : {"time.", "dow.", "browser.", "platform."})
      if (n.rfind(stem, 0) == 0) ASSERT_EQ(unlink((r.dataDir() + n).c_str()), 0);
  }
  {
    WebDB db(r.dataDir().c_str(), 0, 0);
    db.AllDirty = 1;
    WebFilter filter;
    filter.Clear();
    const char* categories[] = {"200101", "200102", "Full"};
    db.RefreshTimesAndDays(categories, std::size(categories), &filter, 1, true);
    for (const char* c : categories) {
      db.pGetFilteredBrowsers(0, c, &filter, kSortByVisits, 1, 1);
      db.pGetFilteredPlatforms(0, c, &filter, kSortByVisits, 1, 1);
    }
  }
  EXPECT_EQ(StoredSummaries(r.dataDir()), tallied);
}

// Every file of a report's database, as LMDB's own dump program reads it,
// by file name.
std::map<std::string, std::string> DumpedFiles(const std::string& dataDir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : DirectoryNames(dataDir)) {
    bool env = name.size() > 4 && (name.compare(name.size() - 4, 4, ".dat") == 0 ||
                                   name.compare(name.size() - 4, 4, ".idx") == 0);
    if (!env) continue;
    files[name] = vtest::DumpEnvironment(dataDir + name);
  }
  return files;
}

// How a run in a process of its own goes (see AnalyseInChild).
struct ChildRun {
  int type = 1;
  bool clobber = false;
  bool bulk = false;          // the store's bulk writes, committing every commitBytes
  size_t commitBytes = 0;
  int failStep = 0;           // the store's next step of this kind made to fail (0: none)
  std::string* errors = nullptr;  // the run's standard error, when given
};

// The analysis of r's logs in a child process, as the stand-in runs it; its
// exit status (-1 when it did not exit).
int AnalyseInChild(const Report& r, const ChildRun& how) {
  const std::string errPath = r.tree.root() + "engine.err";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_WRONLY), 1);
    if (how.errors) dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ProgramOptions options;
    if (chdir(r.tree.root().c_str()) != 0 || !options.LoadOptions("Vistrel.cfg") || INTISAM(16, 97, 32) != 0 ||
        !bInitVSR(1, options.DataDir().c_str(), options.Language))
      _exit(90);
    ISAMBulkCommitBytes(how.commitBytes);
    if (how.failStep) ISAMFailNextWrite(how.failStep);
    ConsoleNotes notes(/*quiet=*/true);
    IngestRequest rq;
    rq.report = r.name.c_str();
    rq.type = how.type;
    rq.clobber = how.clobber;
    rq.notes = &notes;
    rq.bulkWrites = how.bulk;
    int status = iAnalyseReport(options, rq);
    ShutdownVSR();
    CLISAM();
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (how.errors) *how.errors = vtest::ReadFile(errPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The store's bulk writes (entries gathered, sorted and appended, commits
// by the bytes added, no flush before the run's end) leave the very files
// that ordinary writes leave, record for record and entry for entry, in
// every file of every kind: after a -clobber of a log with returning
// visitors and a new visitor on every third line, and after an -update
// over more of it. The bulk writer commits every few kilobytes, so that
// its gathered entries go into trees that already hold some.
TEST(Ingest, BulkWritesLeaveTheFilesOrdinaryWritesLeaveForEveryKind) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(2400, 21);
  for (size_t i = 0; i < lines.size(); i += 3) lines[i].host = 100 + static_cast<int>(i);
  std::vector<LogLine> first(lines.begin(), lines.begin() + 1800), rest(lines.begin() + 1800, lines.end());
  for (const LogKind& c : kLogKinds) {
    SCOPED_TRACE(c.type);
    Report bulk(c.type, "k", "k.log", c.logType), ordinary(c.type, "k", "k.log", c.logType);
    for (const Report* r : {&bulk, &ordinary}) ASSERT_TRUE(vtest::WriteFile(r->log, c.log(first)));
    for (bool clobber : {true, false}) {
      SCOPED_TRACE(clobber ? "-clobber" : "-update");
      if (!clobber)
        for (const Report* r : {&bulk, &ordinary}) ASSERT_TRUE(vtest::WriteFile(r->log, c.log(lines)));
      ASSERT_EQ(AnalyseInChild(bulk, {.type = c.type, .clobber = clobber, .bulk = true, .commitBytes = 16384}), 0);
      ASSERT_EQ(AnalyseInChild(ordinary, {.type = c.type, .clobber = clobber}), 0);
      std::map<std::string, std::string> b = DumpedFiles(bulk.dataDir()), o = DumpedFiles(ordinary.dataDir());
      EXPECT_GT(b.size(), 20u);
      ASSERT_EQ(b.size(), o.size());
      for (auto& [name, dump] : b) {
        SCOPED_TRACE(name);
        EXPECT_NE(dump.find("status 0\n"), std::string::npos);
        EXPECT_TRUE(dump == o[name]) << dump.size() << " against " << o[name].size() << " bytes of dump";
      }
    }
  }
  unsetenv("TZ");
}

// The first 5000 of the lines analysed afresh (what the report then
// holds in *dump), and the whole log left for the run that goes on.
void AnalyseTheFirstQuarter(const Report& r, const std::vector<LogLine>& lines, std::string* dump) {
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, 5000)));
  ASSERT_EQ(r.Run("-clobber"), 0);
  *dump = WebDump(r.dataDir());
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
}

// Starts an -update of r and kills it at a moment given as a fraction of
// run, the time the same run took uninterrupted (0: at once); what the
// killed run left is never half of its work: the first look at it reads
// the database as the run before left it (first) or as this run finished
// it (want), or, while the run's saved state is there, reads nothing and
// changes nothing, and the state put back by the one that takes the run's
// place is the one before it.
void KillTheUpdateAt(const Report& r, double at, std::chrono::steady_clock::duration run, const std::string& first,
                     const std::string& want) {
  pid_t pid = r.Start("-update");
  if (at > 0) std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(run * at));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (vtest::Exists(r.dataDir() + ISAM_SAVED_DIR)) {
    const auto left = vtest::FilesBelow(r.dataDir());
    {
      WebDB db(r.dataDir().c_str(), 1, 0);
      EXPECT_EQ(db.OpenStatus.code(), ISAM_INTERRUPTED);
    }
    EXPECT_TRUE(vtest::FilesBelow(r.dataDir()) == left) << "the first look changed the killed run's files";
    ASSERT_EQ(ISAMRestoreSavedState(r.dataDir().c_str()), 0);
    EXPECT_EQ(WebDump(r.dataDir()), first);
  }
  std::string seen = WebDump(r.dataDir());
  EXPECT_TRUE(seen == first || seen == want) << "the killed run left half of its work";
  EXPECT_FALSE(vtest::Exists(r.dataDir() + "run.old"));
}

// The kill tests' oracle and clock: the database of the whole log analysed
// at once (*want), and how long an -update over the three quarters after
// the first takes uninterrupted (*run), with the database changed by
// before, when given, between the two; that update must end at *want.
void WholeAndUninterrupted(const std::vector<LogLine>& lines, std::string* want,
                           std::chrono::steady_clock::duration* run, void (*before)(const Report&) = nullptr) {
  Report whole(1, "whole", "whole.log", 2);
  ASSERT_TRUE(vtest::WriteFile(whole.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(whole.Run("-clobber"), 0);
  *want = WebDump(whole.dataDir());
  Report timing(1, "timing", "timing.log", 2);
  std::string timed;
  ASSERT_NO_FATAL_FAILURE(AnalyseTheFirstQuarter(timing, lines, &timed));
  if (before) {
    ASSERT_NO_FATAL_FAILURE(before(timing));
  }
  auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(timing.Run("-update"), 0);
  *run = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(WebDump(timing.dataDir()), *want);
}

// Of the dozen files an update of the log below saves, the one after
// which it is killed.
constexpr int kSavedWhenKilled = 6;

TEST(Ingest, AKilledRunIsUndoneByTheNext) {
  std::vector<LogLine> lines = MakeLines(20000, 3);
  Report whole(1, "whole", "whole.log", 2);
  ASSERT_TRUE(vtest::WriteFile(whole.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(whole.Run("-clobber"), 0);
  std::string want = WebDump(whole.dataDir());

  Report r(1, "killed", "killed.log", 2);
  std::string first;
  ASSERT_NO_FATAL_FAILURE(AnalyseTheFirstQuarter(r, lines, &first));
  // Killed once its backup is made and it has begun writing half of the
  // files it writes: caught by what it has saved, never by a time, which a
  // run under load, or one faster than the run it was measured by, ends
  // before the kill comes.
  ASSERT_TRUE(vtest::KillAnUpdateInItsWrites(r.tree.root(), r.name.c_str(), 1, kSavedWhenKilled))
      << "the run ended before it was caught in its writes";
  ASSERT_TRUE(vtest::Exists(r.dataDir() + ISAM_SAVED_DIR));

  // The lock of the killed run is taken over and its writes are undone...
  EXPECT_TRUE(vtest::Exists(r.dataDir() + "killed.lck"));
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, 5000)));
  ASSERT_EQ(r.Run("-update"), 0);
  EXPECT_EQ(WebDump(r.dataDir()), first);
  // ... and the next run over the whole log ends as the uninterrupted one.
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(r.Run("-update"), 0);
  EXPECT_EQ(WebDump(r.dataDir()), want);
}

// A stored summary is written by the refresh at the end of a run and
// closed after it: one that cannot be written leaves the report short, so
// the run is undone as one whose views could not be stored is.
TEST(Ingest, ARunWhoseStoredSummaryCannotBeWrittenIsUndone) {
  std::vector<LogLine> lines = MakeLines(400, 5);
  Report r(1, "summary", "summary.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, 200)));
  ASSERT_EQ(r.Run("-clobber"), 0);
  std::string first = WebDump(r.dataDir());
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  {
    // Another process holds the stored browsers, as a second writer would.
    vtest::HeldLock lock(r.dataDir() + "browser.dat");
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(r.Run("-update"), 1);
  }
  EXPECT_EQ(WebDump(r.dataDir()), first);
  // Once the file is let go, the same run goes through and counts the rest.
  ASSERT_EQ(r.Run("-update"), 0);
  EXPECT_NE(WebDump(r.dataDir()), first);
}

// The last steps of a run's writes: the clean mark of each file it closes
// and the flush of them all before the saved copy goes. One that fails is
// a write that failed, for every kind of report: the run says so and is
// undone, file for file as LMDB's dump program reads them (and figure for
// figure where the tests read the figures); the next run goes through.
TEST(Ingest, ARunWhoseCleanMarkOrFlushFailsIsUndone) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(400, 6);
  const std::vector<LogLine> firstPart(lines.begin(), lines.begin() + 200);
  const struct {
    const char* what;
    int step;
  } cases[] = {
      {"a clean mark", ISAM_FAIL_CLEAN_COMMIT},
      {"the flush of the closed files", ISAM_FAIL_FLUSH},
  };
  for (const LogKind& k : kLogKinds)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(k.type) + " " + c.what);
      Report r(k.type, "flushed", "flushed.log", k.logType);
      ASSERT_TRUE(vtest::WriteFile(r.log, k.log(firstPart)));
      ASSERT_EQ(r.Run("-clobber"), 0);
      const std::map<std::string, std::string> files = DumpedFiles(r.dataDir());
      const std::string first = k.figures ? k.figures(r.dataDir()) : "";
      ASSERT_TRUE(vtest::WriteFile(r.log, k.log(lines)));
      std::string errors;
      EXPECT_EQ(AnalyseInChild(r, {.type = k.type, .failStep = c.step, .errors = &errors}), INGEST_FAILED);
      EXPECT_EQ(errors, "flushed: the database could not be written (store status " + std::to_string(ISAM_IO_ERROR) +
                            "); the run is undone\n");
      EXPECT_TRUE(DumpedFiles(r.dataDir()) == files) << "the failed run was not undone";
      if (k.figures) {
        EXPECT_EQ(k.figures(r.dataDir()), first);
      }
      ASSERT_EQ(r.Run("-update"), 0);
      EXPECT_FALSE(DumpedFiles(r.dataDir()) == files) << "the next run counted nothing";
      if (k.figures) {
        EXPECT_NE(k.figures(r.dataDir()), first);
      }
    }
  unsetenv("TZ");
}

// A run killed anywhere from its saving to its end: the first look at the
// report afterwards finds the database as the run before left it, or as
// this run finished it, or reports the killed run and changes nothing of
// what it wrote, never half of it; the next run goes on from there.
TEST(Ingest, AKilledRunIsNeverHalfSeenByTheFirstLookAtTheReport) {
  std::vector<LogLine> lines = MakeLines(20000, 5);
  std::string want;
  std::chrono::steady_clock::duration run;
  ASSERT_NO_FATAL_FAILURE(WholeAndUninterrupted(lines, &want, &run));

  // Moments as fractions of the same run uninterrupted, from the saving on.
  for (double at : {0.0, 0.3, 0.9}) {
    SCOPED_TRACE(at);
    Report r(1, "killed", "killed.log", 2);
    std::string first;
    ASSERT_NO_FATAL_FAILURE(AnalyseTheFirstQuarter(r, lines, &first));
    KillTheUpdateAt(r, at, run, first, want);
    // The next run goes on from there to the whole log.
    ASSERT_EQ(r.Run("-update"), 0);
    EXPECT_EQ(WebDump(r.dataDir()), want);
  }
}

// A run killed after its commit, while it removes the saved state it
// renamed away (beside the writing of its start page): whatever part of
// that state is left, the first look at the report finds the database as
// the run finished it, and the next run removes what was left and goes on
// from there. The leftovers are those of a real saving: second names of
// written files, their heads, the lists.
TEST(Ingest, ARunKilledWhileItDropsItsSavedFilesStands) {
  std::vector<LogLine> lines = MakeLines(6000, 8);
  Report r(1, "dropped", "dropped.log", 2);
  std::string first;
  ASSERT_NO_FATAL_FAILURE(AnalyseTheFirstQuarter(r, lines, &first));
  // The heads the run saves of the files it writes name the state before it.
  const std::vector<std::string> saved = {"visit.dat", "view.idx", "total.dat"};
  std::string heads = r.tree.root() + "heads/";
  vtest::MakeDirs(heads);
  for (const std::string& n : saved)
    ASSERT_EQ(ISAMSaveHead((r.dataDir() + n).c_str(), (heads + n).c_str()), 0);
  ASSERT_EQ(r.Run("-update"), 0);
  std::string want = WebDump(r.dataDir());
  ASSERT_NE(want, first);

  // What was left, from nothing removed yet to all but the directory.
  std::string gone = r.dataDir() + ISAM_SAVED_GONE;
  for (size_t left : {saved.size(), size_t(1), size_t(0)}) {
    SCOPED_TRACE(left);
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    std::string listed;
    for (size_t i = 0; i < left; ++i) {
      std::string second = gone + "/" + saved[i];
      ASSERT_EQ(link((r.dataDir() + saved[i]).c_str(), second.c_str()), 0);
      ASSERT_TRUE(vtest::WriteFile(second + ISAM_SAVED_HEAD, vtest::ReadFile(heads + saved[i])));
      listed += saved[i] + "\n";
    }
    if (left == saved.size()) {
      ASSERT_TRUE(vtest::WriteFile(gone + "/" ISAM_SAVED_LIST, listed));
      ASSERT_TRUE(vtest::WriteFile(gone + "/" ISAM_SAVED_MADE, ""));
    }
    EXPECT_EQ(WebDump(r.dataDir()), want);
    ASSERT_EQ(r.Run("-update"), 0);
    EXPECT_FALSE(vtest::Exists(gone));
    EXPECT_FALSE(vtest::Exists(r.dataDir() + ISAM_SAVED_DIR));
    EXPECT_EQ(WebDump(r.dataDir()), want);
  }
}

// A database written before the keys of its texts were held without their
// padding: the viewer's first look reads it as it is, writing nothing, and
// the next run as it was (its text indexes made again); a run killed while
// it makes them, or later, leaves it for the first look as before or as
// the run finished it, and the next run ends as one over a database
// written in the new form.
TEST(Ingest, ADatabaseWithItsTextKeysWholeIsReadAndGoneOnFrom) {
  std::vector<LogLine> lines = MakeLines(20000, 7);
  std::string want;
  std::chrono::steady_clock::duration run;
  ASSERT_NO_FATAL_FAILURE(WholeAndUninterrupted(lines, &want, &run, [](const Report& timing) {
    ASSERT_GT(vtest::WriteTextKeysWholeIn(timing.dataDir()), 0);
  }));

  // Looked at first, or killed at moments given as fractions of the same
  // run uninterrupted.
  for (double at : {-1.0, 0.2, 0.6}) {
    SCOPED_TRACE(at);
    Report r(1, "former", "former.log", 2);
    std::string first;
    ASSERT_NO_FATAL_FAILURE(AnalyseTheFirstQuarter(r, lines, &first));
    ASSERT_GT(vtest::WriteTextKeysWholeIn(r.dataDir()), 0);
    if (at < 0) {
      const auto former = vtest::FilesBelow(r.dataDir());
      EXPECT_EQ(WebDump(r.dataDir()), first);
      EXPECT_TRUE(vtest::FilesBelow(r.dataDir()) == former) << "the first look rewrote the database";
    } else {
      KillTheUpdateAt(r, at, run, first, want);
    }
    ASSERT_EQ(r.Run("-update"), 0);
    EXPECT_EQ(WebDump(r.dataDir()), want);
  }
}

// A member of every kind whose last analysis was killed in its writes, or
// whose text keys are in their former form: a read-only look at it writes
// nothing, reading the former keys as they are and reporting the killed
// analysis; the site-wide tally reads the former keys as they are too, and
// takes the killed analysis's lock over, undoes it and tallies the member
// as its last complete analysis left it. Either way the site-wide figures
// are those of a tally of the member untouched.
TEST(Ingest, AMemberOfEveryKindInterruptedOrInTheFormerKeyFormIsReadWithoutAWrite) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(8000, 12);
  const std::vector<LogLine> firstPart(lines.begin(), lines.begin() + 2000);
  for (const LogKind& k : kLogKinds) {
    for (bool killed : {true, false}) {
      SCOPED_TRACE(std::to_string(k.type) + (killed ? " killed in its writes" : " text keys in their former form"));
      Report r(k.type, "member", "member.log", k.logType);
      ASSERT_TRUE(vtest::WriteFile(r.log, k.log(firstPart)));
      ASSERT_EQ(r.Run("-clobber"), 0);
      ASSERT_NO_FATAL_FAILURE(AddSiteOver(r, k.type));
      ASSERT_EQ(r.Run("-update", "site"), 0);
      const std::string siteDir = r.tree.dataDir() + "site/";
      const std::map<std::string, long> want = vtest::SiteWideRows(*k.table, siteDir);
      ASSERT_GT(want.size(), 10u);

      if (killed) {
        ASSERT_TRUE(vtest::WriteFile(r.log, k.log(lines)));
        ASSERT_TRUE(vtest::KillAnUpdateInItsWrites(r.tree.root(), "member", k.type, 2))
            << "the run ended before it was caught in its writes";
      } else {
        ASSERT_GT(vtest::WriteTextKeysWholeIn(r.dataDir()), 0);
      }
      const auto before = vtest::FilesBelow(r.dataDir());
      vtest::ChildProcess look([&](vtest::ChildProcess&) {
        if (INTISAM(16, 97, 32) != 0) return 250;
        int st = k.look(r.dataDir());
        CLISAM();
        return st;
      });
      EXPECT_EQ(look.Wait(), killed ? ISAM_INTERRUPTED : 0);
      EXPECT_TRUE(vtest::FilesBelow(r.dataDir()) == before) << "the read-only look changed the member";

      ASSERT_EQ(r.Run("-update", "site"), 0);
      EXPECT_EQ(vtest::SiteWideRows(*k.table, siteDir), want);
      if (killed) EXPECT_FALSE(vtest::Exists(r.dataDir() + ISAM_SAVED_DIR));
      else EXPECT_TRUE(vtest::FilesBelow(r.dataDir()) == before) << "the tally changed the member";
    }
  }
}

// The report's viewer, as the web server runs it in the report's CGI
// directory (made here as creation makes it): the query, or with post the
// body of a form of the report's pages.
vtest::CGIResult Viewer(const Report& r, const std::string& query, bool post = false) {
  const std::string cgi = r.tree.cgiDir() + r.name + "/";
  if (!vtest::Exists(cgi + "vscgi.cfg")) {
    vtest::MakeDirs(cgi);
    vtest::WriteFile(cgi + "vscgi.cfg", r.tree.root() + "\n" + r.name + "\n");
  }
  const std::string viewer = vtest::BuiltProgram("vscgi");
  return post ? vtest::PostCGI(viewer, cgi, query) : vtest::GetCGI(viewer, cgi, query);
}

// The months the report's remove page offers, in its order.
std::vector<std::string> OfferedMonths(const vtest::CGIResult& page) {
  std::vector<std::string> months;
  const std::string option = "<OPTION VALUE=\"";
  for (size_t at = page.out.find(option); at != std::string::npos; at = page.out.find(option, at + 1)) {
    size_t from = at + option.size();
    months.push_back(page.out.substr(from, page.out.find('"', from) - from));
  }
  return months;
}

// Lines moved on by whole days.
std::vector<LogLine> Later(std::vector<LogLine> lines, long days) {
  for (LogLine& l : lines) l.when += days * 86400;
  return lines;
}

// A report of every kind whose run was killed in its writes, starting
// afresh or going on: its viewer's pages that read the database show it as
// its last complete run left it. The viewer takes the report's lock over
// from the dead run and undoes it first, as the next run would (a read-only
// opening alone finds the database interrupted and changes nothing), so
// the figures a tally reads afterwards are those of before the killed run.
TEST(Ingest, TheViewerShowsAReportWhoseRunWasKilledAsItsLastCompleteRunLeftIt) {
  setenv("TZ", "UTC", 1);
  // January and February; the killed run reads March too.
  std::vector<LogLine> before = MakeLines(1500, 31), after = Later(MakeLines(1500, 32), 3);
  before.insert(before.end(), after.begin(), after.end());
  std::vector<LogLine> all = before;
  const std::vector<LogLine> march = Later(MakeLines(4000, 33), 40);
  all.insert(all.end(), march.begin(), march.end());
  const std::vector<std::string> months = {"200101", "200102"};
  for (const LogKind& k : kLogKinds) {
    for (bool clobber : {false, true}) {
      SCOPED_TRACE(std::to_string(k.type) + (clobber ? " -clobber" : " -update"));
      Report r(k.type, "member", "member.log", k.logType);
      ASSERT_TRUE(vtest::WriteFile(r.log, k.log(before)));
      ASSERT_EQ(r.Run("-clobber"), 0);
      ASSERT_NO_FATAL_FAILURE(AddSiteOver(r, k.type));
      ASSERT_EQ(OfferedMonths(Viewer(r, "base=options&action=remove")), months);
      ASSERT_EQ(r.Run("-update", "site"), 0);
      const std::string siteDir = r.tree.dataDir() + "site/";
      const std::map<std::string, long> want = vtest::SiteWideRows(*k.table, siteDir);
      ASSERT_GT(want.size(), 10u);

      ASSERT_TRUE(vtest::WriteFile(r.log, k.log(all)));
      const bool killed = clobber ? vtest::KillAClobberInItsWrites(r.tree.root(), "member", k.type)
                                  : vtest::KillAnUpdateInItsWrites(r.tree.root(), "member", k.type, 2);
      ASSERT_TRUE(killed) << "the run ended before it was caught in its writes";

      vtest::CGIResult page = Viewer(r, "base=options&action=remove");
      EXPECT_EQ(OfferedMonths(page), months) << page.out;
      EXPECT_FALSE(vtest::Exists(r.dataDir() + ISAM_SAVED_DIR)) << "the killed run was not undone";
      EXPECT_FALSE(vtest::Exists(r.dataDir() + "run.tmp"));
      EXPECT_FALSE(vtest::Exists(r.dataDir() + "member.lck")) << "the viewer kept the report's lock";
      // The tally finds nothing left to undo, and the figures of before.
      ASSERT_EQ(r.Run("-update", "site"), 0);
      EXPECT_EQ(vtest::SiteWideRows(*k.table, siteDir), want);
    }
  }
}

// While a live process holds the report, the viewer's pages that read the
// database wait a while and then say that the report is busy: they do not
// show a database that a run is writing, nor take it over.
TEST(Ingest, TheViewerSaysAReportHeldByALiveRunIsBusy) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(300, 5);
  Report r(1, "held", "held.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  ASSERT_EQ(r.Run("-clobber"), 0);
  {
    VSDBReports list(r.tree.dataDir().c_str(), 0, 0);
    ASSERT_EQ(list.AddReport("held", "Held", 1), 0);
  }
  ASSERT_TRUE(vtest::MakeDirs(r.dataDir() + ISAM_SAVED_DIR));
  vtest::ChildProcess run([&](vtest::ChildProcess& self) {
    ReportLock lock(r.dataDir(), "held");
    if (!lock.bTake("analysis")) return 1;
    self.Ready();
    self.WaitForRelease();
    return 0;
  });
  ASSERT_TRUE(run.WaitReady());
  for (const char* query : {"base=options&action=remove", "base=options&action=titles"}) {
    vtest::CGIResult page = Viewer(r, query);
    EXPECT_NE(page.out.find("The report is busy"), std::string::npos) << query << "\n" << page.out;
  }
  // Nor does a change of the data wait for ever or go on under the run.
  const auto files = vtest::FilesBelow(r.dataDir());
  for (const char* body : {"base=removedata&category=200101", "base=options&action=cleardata"}) {
    vtest::CGIResult page = Viewer(r, body, true);
    EXPECT_NE(page.out.find("The report is busy"), std::string::npos) << body << "\n" << page.out;
  }
  EXPECT_TRUE(vtest::FilesBelow(r.dataDir()) == files) << "a change went on while the report was held";
  EXPECT_TRUE(vtest::Exists(r.dataDir() + ISAM_SAVED_DIR)) << "a live run's copy was put back";
  EXPECT_EQ(run.Wait(), 0);
}

// The report's removals of data ask for the password "secret".
template <class Settings>
void ProtectRemovals(const std::string& cfg) {
  Settings s;
  ASSERT_TRUE(s.LoadOptions(cfg.c_str(), nullptr, nullptr));
  s.ProtectRemove = 1;
  ASSERT_TRUE(bMakePasswordHash(s.Password, sizeof s.Password, "secret"));
  ASSERT_EQ(s.bSaveOptions(cfg.c_str()), SaveResult::kSaved);
}
void SetRemovalPassword(const Report& r, int type) {
  const std::string cfg = r.dataDir() + r.name + ".cfg";
  if (type == 1) ProtectRemovals<WebReportOptions>(cfg);
  if (type == 2) ProtectRemovals<ProxyReportOptions>(cfg);
  if (type == 3) ProtectRemovals<FTPReportOptions>(cfg);
}

// The rows of a site-wide tally of one period (its file and row names).
std::map<std::string, long> RowsOf(const std::map<std::string, long>& rows, const std::string& period) {
  std::map<std::string, long> out;
  for (const auto& [key, count] : rows) {
    size_t first = key.find(' ');
    if (key.compare(first + 1, period.size() + 1, period + " ") == 0) out[key] = count;
  }
  return out;
}

// The archived copies of a report: "name date title type" each, newest first.
std::vector<std::string> ArchivedCopies(const std::string& dataDir) {
  std::vector<std::string> out;
  vtest::ChildProcess look([&](vtest::ChildProcess&) {
    if (INTISAM(16, 97, 32) != 0) return 250;
    std::string text;
    {
      VSDBArchive archive(dataDir.c_str(), 1);
      char name[100], date[20], title[300];
      int type = 0;
      for (int rc = archive.bGetFirst(name, date, title, type); rc == 0;
           rc = archive.bGetNext(name, date, title, type))
        text += std::string(name) + " " + date + " " + title + " " + std::to_string(type) + "\n";
    }
    CLISAM();
    return vtest::WriteFile(dataDir + "copies.txt", text) ? 0 : 1;
  });
  if (look.Wait() != 0) return out;
  std::istringstream lines(vtest::ReadFile(dataDir + "copies.txt"));
  unlink((dataDir + "copies.txt").c_str());
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// The "Remove" page's form of a report of every kind, as its viewer
// answers it: months chosen, archived first when "Archive the months" is
// ticked (each month's page becomes a copy in the report's archive, listed
// under the month's heading), their data removed, the report's window
// reloaded. The tally of the member afterwards has no row of a removed
// month, and every other month's rows as before. All the months at once
// clear the whole data, as "Remove all" does without archiving. A month the
// report does not hold is not removed; the password the report's removals
// ask for is asked for.
TEST(Ingest, TheViewerRemovesMonthsOfAReportArchivingThemWhenAsked) {
  setenv("TZ", "UTC", 1);
  std::vector<LogLine> lines = MakeLines(1200, 41);
  for (long days : {3, 40}) {
    std::vector<LogLine> more = Later(MakeLines(1200, static_cast<unsigned>(41 + days)), days);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  const std::string reload = "parent.location = \"http://127.0.0.1/vistrel/member/index.html\";";
  for (const LogKind& k : kLogKinds) {
    SCOPED_TRACE(k.type);
    Report r(k.type, "member", "member.log", k.logType);
    for (const char* page : {"rpttop.html", "arctop.html"})
      ASSERT_TRUE(vtest::WriteFile(r.tree.root() + page, vtest::ReadFile(vtest::SourceFile("data/templates/") + page)));
    ASSERT_TRUE(vtest::WriteFile(r.log, k.log(lines)));
    ASSERT_EQ(r.Run("-clobber"), 0);
    ASSERT_NO_FATAL_FAILURE(AddSiteOver(r, k.type));
    ASSERT_EQ(r.Run("-update", "site"), 0);
    const std::string siteDir = r.tree.dataDir() + "site/", html = r.tree.htmlDir() + "member/";
    const std::map<std::string, long> rows = vtest::SiteWideRows(*k.table, siteDir);
    auto months = [&r] { return OfferedMonths(Viewer(r, "base=options&action=remove")); };
    ASSERT_EQ(months(), (std::vector<std::string>{"200101", "200102", "200103"}));
    ASSERT_FALSE(RowsOf(rows, "200102").empty());
    const std::string january = vtest::ReadFile(html + "200101/executive.html");
    ASSERT_FALSE(january.empty());
    // Runs and pages read the archive list; none made it.
    EXPECT_FALSE(vtest::Exists(r.dataDir() + "archive.dat"));

    // A month the report does not hold: the remove page again, nothing gone.
    vtest::CGIResult page = Viewer(r, "base=removedata&archive=1&category=199912", true);
    EXPECT_NE(page.out.find("NAME=\"frmRemove\""), std::string::npos) << page.out;
    EXPECT_TRUE(ArchivedCopies(r.dataDir()).empty());

    page = Viewer(r, "base=removedata&archive=1&category=200101", true);
    EXPECT_NE(page.out.find(reload), std::string::npos) << page.out;
    EXPECT_EQ(months(), (std::vector<std::string>{"200102", "200103"}));
    EXPECT_EQ(ArchivedCopies(r.dataDir()), (std::vector<std::string>{"200101 200101 January 2001 0"}));
    EXPECT_EQ(vtest::ReadFile(html + "archive/200101.html"), january);
    EXPECT_NE(vtest::ReadFile(html + "archive/index.html").find("SRC=\"200101.html\" NAME=\"rptBody\""),
              std::string::npos);
    EXPECT_FALSE(vtest::Exists(html + "200101"));
    EXPECT_NE(vtest::ReadFile(html + "rpttop.html").find("-archive-"), std::string::npos) << "no archive entry";
    EXPECT_TRUE(vtest::Exists(r.dataDir() + "regen.lck")) << "the next run is not told to make the figures again";
    EXPECT_FALSE(vtest::Exists(r.dataDir() + "member.lck"));

    page = Viewer(r, "base=removedata&category=200102", true);
    EXPECT_NE(page.out.find(reload), std::string::npos) << page.out;
    EXPECT_EQ(months(), (std::vector<std::string>{"200103"}));
    EXPECT_EQ(ArchivedCopies(r.dataDir()).size(), 1u) << "archived without being asked";
    EXPECT_FALSE(vtest::Exists(html + "200102"));

    ASSERT_EQ(r.Run("-update", "site"), 0);
    const std::map<std::string, long> after = vtest::SiteWideRows(*k.table, siteDir);
    EXPECT_TRUE(RowsOf(after, "200101").empty());
    EXPECT_TRUE(RowsOf(after, "200102").empty());
    EXPECT_EQ(RowsOf(after, "200103"), RowsOf(rows, "200103"));

    // Guarded as the other removals of the report's data are.
    ASSERT_NO_FATAL_FAILURE(SetRemovalPassword(r, k.type));
    page = Viewer(r, "base=removedata&archive=1&category=200103", true);
    EXPECT_NE(page.out.find("NAME=\"password\""), std::string::npos) << page.out;
    auto unlocked = [&r] { return Viewer(r, "base=options&action=remove&password=secret", true); };
    EXPECT_EQ(OfferedMonths(unlocked()), (std::vector<std::string>{"200103"}));
    page = Viewer(r, "base=removedata&archive=1&category=200103&password=secret", true);
    EXPECT_NE(page.out.find(reload), std::string::npos) << page.out;
    // The last month: the whole data cleared, the month archived first.
    page = unlocked();
    EXPECT_NE(page.out.find("NAME=\"frmRemove\""), std::string::npos) << page.out;
    EXPECT_TRUE(OfferedMonths(page).empty());
    EXPECT_EQ(ArchivedCopies(r.dataDir()),
              (std::vector<std::string>{"200103 200103 March 2001 0", "200101 200101 January 2001 0"}));
    EXPECT_FALSE(vtest::Exists(r.dataDir() + "regen.lck"));
  }
}

// After a month of a report of every kind is removed through its viewer,
// the next run makes the totals of all dates and the stored summaries again
// from what the database then holds, whether it reads no new line or lines
// of a later month: the report's page of all dates and a site-wide tally
// over it equal those of the same report analysed afresh from the lines of
// the months kept. The months lie weeks apart, so that no visit spans the
// month removed.
TEST(Ingest, ARunAfterAMonthIsRemovedCountsOnlyTheMonthsKeptForEveryKind) {
  setenv("TZ", "UTC", 1);
  auto part = [](unsigned seed, long days) { return Later(MakeLines(500, seed), days); };
  // January into February, March, April; May is read after the removal.
  const std::vector<std::vector<LogLine>> months = {part(71, 0), part(72, 40), part(73, 70)};
  const std::vector<LogLine> may = part(74, 100);
  auto join = [](std::initializer_list<const std::vector<LogLine>*> parts) {
    std::vector<LogLine> out;
    for (const std::vector<LogLine>* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
  };
  const std::string reload = "parent.location = \"http://127.0.0.1/vistrel/member/index.html\";";
  for (const LogKind& k : kLogKinds)
    for (bool later : {false, true}) {
      SCOPED_TRACE(std::to_string(k.type) + (later ? " with May read too" : " with no new line"));
      Report r(k.type, "member", "member.log", k.logType);
      for (const char* page : {"rpttop.html", "arctop.html"})
        ASSERT_TRUE(vtest::WriteFile(r.tree.root() + page, vtest::ReadFile(vtest::SourceFile("data/templates/") + page)));
      ASSERT_TRUE(vtest::WriteFile(r.log, k.log(join({&months[0], &months[1], &months[2]}))));
      ASSERT_EQ(r.Run("-clobber"), 0);
      ASSERT_NO_FATAL_FAILURE(AddSiteOver(r, k.type));
      ASSERT_EQ(r.Run("-update", "site"), 0);
      vtest::CGIResult page = Viewer(r, "base=removedata&category=200103", true);
      ASSERT_NE(page.out.find(reload), std::string::npos) << page.out;
      if (later) {
        ASSERT_TRUE(vtest::WriteFile(r.log, k.log(join({&months[0], &months[1], &months[2], &may}))));
      }
      ASSERT_EQ(r.Run("-update"), 0);
      EXPECT_FALSE(vtest::Exists(r.dataDir() + "regen.lck")) << "the rebuild is asked for again";
      ASSERT_EQ(r.Run("-update", "site"), 0);

      Report kept(k.type, "member", "member.log", k.logType);
      ASSERT_TRUE(vtest::WriteFile(kept.log, later ? k.log(join({&months[0], &months[2], &may}))
                                                   : k.log(join({&months[0], &months[2]}))));
      ASSERT_EQ(kept.Run("-clobber"), 0);
      ASSERT_NO_FATAL_FAILURE(AddSiteOver(kept, k.type));
      ASSERT_EQ(kept.Run("-update", "site"), 0);

      const std::map<std::string, long> rows = vtest::SiteWideRows(*k.table, r.tree.dataDir() + "site/");
      EXPECT_TRUE(RowsOf(rows, "200103").empty());
      EXPECT_FALSE(RowsOf(rows, "Full").empty());
      EXPECT_EQ(rows, vtest::SiteWideRows(*k.table, kept.tree.dataDir() + "site/"));
      // The page's table of every period (its footer tells when it was made).
      auto table = [](const Report& of) {
        std::string page = vtest::ReadFile(of.tree.htmlDir() + "member/Full/executive.html");
        size_t from = page.find("<TABLE"), to = page.find("</TABLE>");
        return from == std::string::npos || to == std::string::npos ? page : page.substr(from, to - from);
      };
      EXPECT_EQ(table(r), table(kept));
      if (k.stored) {
        EXPECT_EQ(k.stored(r.dataDir()), k.stored(kept.dataDir()));
      }
      // A later run with nothing new changes nothing: the rebuild was done once.
      ASSERT_EQ(r.Run("-update"), 0);
      EXPECT_EQ(table(r), table(kept));
    }
  unsetenv("TZ");
}

TEST(Ingest, ALockedReportIsLeftAlone) {
  std::vector<LogLine> lines = MakeLines(200, 4);
  Report r(1, "held", "held.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  // A site-wide tally reading the report holds its lock as a run does.
  {
    vtest::ChildProcess tally([&](vtest::ChildProcess& self) {
      ReportLock lock(r.dataDir(), "held");
      if (!lock.bTake("tally")) return 1;
      self.Ready();
      self.WaitForRelease();
      return 0;
    });
    ASSERT_TRUE(tally.WaitReady());
    EXPECT_EQ(r.Run("-clobber"), 3);
    EXPECT_EQ(vtest::ReadFile(r.dataDir() + "held.lck"), "Locked.\ntally\n");
    EXPECT_FALSE(vtest::Exists(r.dataDir() + "visit.dat"));
    EXPECT_EQ(tally.Wait(), 0);
  }
  EXPECT_FALSE(vtest::Exists(r.dataDir() + "held.lck"));
  // A live run holds its lock with flock as well.
  int fd = open((r.dataDir() + "held.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(write(fd, "Locked.\nanalysis\n", 17), 17);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(r.Run("-clobber"), 3);
  // Once that run is gone its lock is stale and taken over, as is a lock
  // file that an older program left saying "Locked." with nothing behind it.
  close(fd);
  EXPECT_EQ(r.Run("-clobber"), 0);
  EXPECT_FALSE(vtest::Exists(r.dataDir() + "held.lck"));
  EXPECT_TRUE(vtest::Exists(r.dataDir() + "visit.dat"));
  ASSERT_TRUE(vtest::WriteFile(r.dataDir() + "held.lck", "Locked.\n"));
  EXPECT_EQ(r.Run("-clobber"), 0);
  EXPECT_FALSE(vtest::Exists(r.dataDir() + "held.lck"));
}

}  // namespace

namespace {

// ------------------------------------------------ the engine as a process

// Runs the stand-in on r with the file-creation mask given, its standard
// error kept; killed (status -1) after limit.
int RunWithMask(const Report& r, const char* mode, mode_t mask, std::string* errors = nullptr,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::string errPath = r.tree.root() + "engine.err";
  std::string program = vtest::BuiltProgram("vistrel_standin");
  pid_t pid = fork();
  if (pid == 0) {
    umask(mask);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(program.c_str(), "vistrel", r.name.c_str(), mode, "-quiet", "-dir", r.tree.root().c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  auto until = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (errors) *errors = vtest::ReadFile(errPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file and directory below dir whose mode lets the others (or, with
// group set, the group) write.
std::vector<std::string> WritableByOthers(const std::string& dir, bool group) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if ((st.st_mode & S_IWOTH) || (group && (st.st_mode & S_IWGRP))) out.push_back(e.path().string());
  }
  return out;
}

template <class Settings>
void AddLogEntries(const std::string& cfg, const std::vector<std::string>& paths, int type) {
  Settings s;
  ASSERT_TRUE(s.LoadOptions(cfg.c_str(), nullptr, nullptr));
  for (const std::string& p : paths) {
    udtOptionPair* entry = AppendEntry(s.logs);
    entry->type = type;
    std::snprintf(entry->text, sizeof entry->text, "%s", p.c_str());
  }
  ASSERT_EQ(s.bSaveOptions(cfg.c_str()), SaveResult::kSaved);
}

// The answer of a removal that took everything: back to the site page.
bool Removed(const std::string& answer) {
  return answer == "Location: http://127.0.0.1/cgi-bin/admin/vsadmin.cgi?base=site\n\n";
}

// A process id that no process has now.
pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Sets a file's last change back by a minute: a file its writer left
// behind, not one being made.
void Age(const std::string& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// Whatever mask the engine inherits, it makes what the CGI programs make:
// nothing writable by others, nor by the group under the restrictive
// setting.
TEST(Ingest, AnInheritedMaskOfZeroLeavesNothingWritableByOthers) {
  for (int restrictive : {0, 1}) {
    Report r(1, "masked", "masked.log", 2);
    r.tree.mutableSettings().restrictive = restrictive;
    r.tree.WriteConfig();
    ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(MakeLines(300, 8), 0, 300)));
    // The settings and directories the test made are not the run's.
    chmod(r.dataDir().c_str(), 0755);
    chmod((r.tree.htmlDir() + "masked").c_str(), 0755);
    chmod((r.tree.htmlDir() + "masked/Full").c_str(), 0755);
    chmod((r.dataDir() + "masked.cfg").c_str(), 0644);
    ASSERT_EQ(RunWithMask(r, "-clobber", 0), 0) << restrictive;
    ASSERT_EQ(RunWithMask(r, "-update", 0), 0) << restrictive;
    EXPECT_TRUE(vtest::Exists(r.dataDir() + "visit.dat"));
    EXPECT_TRUE(vtest::Exists(r.tree.htmlDir() + "masked/index.html"));
    for (const std::string& dir : {r.dataDir(), r.tree.htmlDir() + "masked/"})
      EXPECT_EQ(WritableByOthers(dir, restrictive), std::vector<std::string>{}) << restrictive;
  }
}

// A device or a pipe named as a log (by name, or among a pattern's files)
// is skipped with a message: the run reads the real logs and ends.
TEST(Ingest, ADeviceOrAPipeAsALogIsSkippedWithAMessage) {
  std::vector<LogLine> lines = MakeLines(400, 9);
  Report r(1, "devices", "devices.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  std::string fifo = r.tree.root() + "logs/pipe.log";
  vtest::MakeDirs(r.tree.root() + "logs");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  AddLogEntries<WebReportOptions>(r.dataDir() + "devices.cfg", {"/dev/zero", fifo, r.tree.root() + "logs/*.log"}, 2);
  std::string errors;
  ASSERT_EQ(RunWithMask(r, "-clobber", 022, &errors, std::chrono::seconds(30)), 0) << errors;
  for (const std::string& skipped : {std::string("/dev/zero"), fifo})
    EXPECT_NE(errors.find("    " + skipped + ": not a regular file (a device, a pipe or a directory); skipped\n"),
              std::string::npos)
        << errors;
  WebDB db(r.dataDir().c_str(), 1, 0);
  DBWebTotalResult t;
  ASSERT_EQ(db.GetTotals("Full", &t), 0);
  EXPECT_EQ(t.Hits, static_cast<long>(lines.size()));
}

// What the engine says on its console, stream by stream.
struct Console {
  int status;
  std::string out, err;
};
Console RunOnTheConsole(const Report& r, const char* mode, bool quiet) {
  const std::string outPath = r.tree.root() + "engine.out", errPath = r.tree.root() + "engine.err";
  std::string program = vtest::BuiltProgram("vistrel_standin");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (quiet)
      execl(program.c_str(), "vistrel", r.name.c_str(), mode, "-quiet", "-dir", r.tree.root().c_str(),
            static_cast<char*>(nullptr));
    else
      execl(program.c_str(), "vistrel", r.name.c_str(), mode, "-dir", r.tree.root().c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, vtest::ReadFile(outPath), vtest::ReadFile(errPath)};
}

// A run tells how it goes on standard output, log by log, unless quiet;
// a log it skips is named on standard error either way.
TEST(Ingest, TheConsoleNamesEachLogAndQuietLeavesOnlyTheWarnings) {
  std::vector<LogLine> lines = MakeLines(300, 11);
  Report r(1, "console", "console.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  AddLogEntries<WebReportOptions>(r.dataDir() + "console.cfg", {"/dev/zero"}, 2);
  const std::string skipped = "    /dev/zero: not a regular file (a device, a pipe or a directory); skipped\n";
  Console loud = RunOnTheConsole(r, "-clobber", false);
  EXPECT_EQ(loud.status, 0) << loud.err;
  EXPECT_EQ(loud.out, "    Reading " + r.log + "...\n        300 entries\n    300 log entries analysed\n");
  EXPECT_EQ(loud.err, skipped);
  // The log grows: a quiet run reads what it gained and says nothing of it.
  std::vector<LogLine> more = MakeLines(40, 12);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size()) + NcsaLog(more, 0, more.size())));
  Console quiet = RunOnTheConsole(r, "-update", true);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, skipped);
  WebDB db(r.dataDir().c_str(), 1, 0);
  DBWebTotalResult t;
  ASSERT_EQ(db.GetTotals("Full", &t), 0);
  EXPECT_EQ(t.Hits, 340);
}

// What runs killed before their end left beside the report (temporary
// pages and settings, log samples, the store's temporary sets) is removed
// by the next run; what a live writer holds, or was written a moment ago,
// and every other file, stay.
TEST(Ingest, TheNextRunRemovesWhatKilledRunsLeft) {
  Report r(1, "leftovers", "leftovers.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(MakeLines(200, 10), 0, 200)));
  ASSERT_EQ(r.Run("-clobber"), 0);
  const std::string data = r.dataDir(), html = r.tree.htmlDir() + "leftovers/";
  const std::string gone = std::to_string(GonePid()), alive = std::to_string(getpid());
  struct Case {
    std::string path;
    bool age, hold, removed;
  };
  const std::vector<Case> cases = {
      {html + ".index.html.Ab12Cd", true, false, true},
      {html + "Full/.bandwidth.html.Xy34Zw", true, false, true},  // where the run writes its pages
      {html + "index.html.tmpQw12Er", true, false, true},
      {html + ".index.html.Held12", true, true, false},
      {html + ".index.html.Fresh1", false, false, false},
      {data + ".leftovers.cfg.Kk98Jj", true, false, true},
      {data + "autoAb12Cd.log", true, false, true},
      {data + "autoHeld12.log", true, true, false},
      {data + "dirtcat0_1700000000_" + gone + "_3.dat", true, false, true},
      {data + "dirtcat0_1700000000_" + gone + "_3.idx-lock", true, false, true},
      {data + "host7_1700000000_" + gone + "_0.idx", true, false, true},
      {data + "dirtcat0_1700000000_" + alive + "_4.dat", true, false, false},
      {data + "notes_2024.dat", true, false, false},
      {data + "index.html.bak", true, false, false},
      {html + "notes.txt", true, false, false},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    ASSERT_TRUE(vtest::WriteFile(c.path, "half"));
    if (c.age) Age(c.path);
    if (c.hold) {
      held.push_back(open(c.path.c_str(), O_RDONLY));
      ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }
  }
  ASSERT_EQ(r.Run("-update"), 0);
  for (const Case& c : cases) EXPECT_EQ(vtest::Exists(c.path), !c.removed) << c.path;
  for (int fd : held) close(fd);
  // No run leaves a temporary file of its own: a page is written beside
  // its name and renamed into place.
  for (const std::string& dir : {data, html})
    for (const std::string& n : DirectoryNames(dir)) EXPECT_FALSE(n.find(".tmp") != std::string::npos && n != "run.tmp") << n;
}

// The record of the report's runs that its status page reads: a finished
// run, a refused one, a killed one.
TEST(Ingest, EachRunRecordsHowItEnded) {
  std::vector<LogLine> lines = MakeLines(20000, 11);
  Report r(1, "record", "record.log", 2);
  ASSERT_TRUE(vtest::WriteFile(r.log, NcsaLog(lines, 0, lines.size())));
  std::chrono::steady_clock::duration run;
  ASSERT_EQ(TimedRun(r, "-clobber", &run), 0);
  EXPECT_EQ(ReadRunStatus(r.dataDir()).state, RunState::kEnded);

  // Refused while a tally reads the report (and holds its lock).
  ASSERT_TRUE(vtest::WriteFile(r.dataDir() + "record.lck", "Locked.\ntally\n"));
  int tally = open((r.dataDir() + "record.lck").c_str(), O_RDONLY);
  ASSERT_EQ(flock(tally, LOCK_EX), 0);
  EXPECT_EQ(r.Run("-update"), 3);
  RunStatus refused = ReadRunStatus(r.dataDir());
  EXPECT_EQ(refused.state, RunState::kFailed);
  EXPECT_EQ(refused.exitStatus, kRunRefusedStatus);
  close(tally);
  unlink((r.dataDir() + "record.lck").c_str());

  // Killed while it runs: it runs until it is gone, then it died.
  pid_t pid = r.Start("-clobber");
  RunState seen = RunState::kNone;
  int status = 0;
  bool ended = false;
  // Until it has the report (a loaded machine starts it late), or ends.
  for (int i = 0; i < 40000 && seen != RunState::kRunning && !ended; ++i) {
    seen = ReadRunStatus(r.dataDir()).state;
    if (seen != RunState::kRunning) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  if (!ended) {
    EXPECT_EQ(seen, RunState::kRunning);
    std::this_thread::sleep_for(run / 4);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (WIFSIGNALED(status)) EXPECT_EQ(ReadRunStatus(r.dataDir()).state, RunState::kDied);
  ASSERT_EQ(r.Run("-update"), 0);
  EXPECT_EQ(ReadRunStatus(r.dataDir()).state, RunState::kEnded);
}

// A report removed while its analysis may run: the removal either waits
// for nothing and takes all (the run, refused or finding nothing, leaves
// nothing behind) or is refused with a page saying so while the run holds
// the report, which then stands whole; either way the name can be made
// again. Rounds with the removal at moments across the run, forked as the
// web server and a scheduler would start them.
TEST(Ingest, ARemovalRacingAnAnalysisLeavesNothingBehind) {
  InstallTree tree;
  ASSERT_TRUE(vtest::WriteFile(tree.adminDataDir() + "web.cfg",
                               vtest::ReadFile(vtest::SourceFile("data/templates/web.cfg"))));
  std::filesystem::copy_file(vtest::BuiltProgram("vistrel_standin"), tree.root() + "vistrel");
  chmod((tree.root() + "vistrel").c_str(), 0755);
  const std::string log = tree.root() + "race.log";
  std::vector<LogLine> lines = MakeLines(20000, 12);
  ASSERT_TRUE(vtest::WriteFile(log, NcsaLog(lines, 0, lines.size())));
  const std::string data = tree.dataDir() + "race/";
  auto create = [&] {
    vtest::CGIResult made = tree.AdminPost("base=create&report=race&type=1");
    ASSERT_TRUE(vtest::Exists(data + "race.cfg")) << made.out;
    AddLogEntries<WebReportOptions>(data + "race.cfg", {log}, 2);
  };
  auto start = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl((tree.root() + "vistrel").c_str(), "vistrel", "race", "-clobber", "-quiet", "-dir", tree.root().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  auto listed = [&] { return vtest::IsListed(tree.dataDir(), "race"); };
  auto nothingLeft = [&](int round) {
    EXPECT_FALSE(listed()) << round;
    for (const std::string& dir : {tree.dataDir(), tree.htmlDir(), tree.cgiDir()})
      for (const std::string& n : DirectoryNames(dir)) EXPECT_NE(n.rfind("race", 0), 0u) << round << " " << dir << n;
  };

  // How long a run takes here.
  ASSERT_NO_FATAL_FAILURE(create());
  auto began = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(start(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(Removed(tree.AdminPost("base=remove&report=race").out));
  nothingLeft(-1);

  unsigned seed = 17;
  int refused = 0, rounds = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (; rounds < 40 && std::chrono::steady_clock::now() < until; ++rounds) {
    ASSERT_NO_FATAL_FAILURE(create());
    seed = seed * 1103515245u + 12345u;
    pid_t engine = start();
    std::this_thread::sleep_for(run * static_cast<long>((seed >> 8) % 130) / 100);
    std::string page = tree.AdminPost("base=remove&report=race").out;
    waitpid(engine, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << rounds;
    int exit = WEXITSTATUS(status);
    if (page.find("Report not removed") != std::string::npos) {
      ++refused;
      EXPECT_NE(page.find("The report race is being analysed or tallied, so it was not removed."), std::string::npos);
      // The run went on and stands whole; the report is there to remove.
      EXPECT_EQ(exit, 0) << rounds;
      EXPECT_TRUE(listed()) << rounds;
      EXPECT_TRUE(vtest::Exists(data + "visit.dat")) << rounds;
      EXPECT_TRUE(vtest::Exists(tree.htmlDir() + "race/index.html")) << rounds;
      page = tree.AdminPost("base=remove&report=race").out;
    } else {
      // Finished before, or refused or undone after: never a crash.
      EXPECT_TRUE(exit == 0 || exit == 1 || exit == 3) << rounds << " " << exit;
    }
    EXPECT_TRUE(Removed(page)) << rounds << page;
    nothingLeft(rounds);
  }
  RecordProperty("rounds", rounds);
  RecordProperty("refused", refused);
}

// The removal takes the report's lock: refused with a page while a run or
// a tally holds the report, nothing deleted; a lock whose run is gone is
// taken over.
TEST(Ingest, ARemovalWaitsForTheRunOrTallyThatHoldsTheReport) {
  InstallTree tree;
  ASSERT_TRUE(vtest::WriteFile(tree.adminDataDir() + "web.cfg",
                               vtest::ReadFile(vtest::SourceFile("data/templates/web.cfg"))));
  const std::string lock = tree.dataDir() + "held/held.lck";
  struct Case {
    const char* holder;
    const char* text;
    bool live, removed;
  };
  for (const Case& c : {Case{"a live run", "Locked.\nanalysis\n", true, false},
                        Case{"a tally reading it", "Locked.\n", true, false},
                        Case{"a run that was killed", "Locked.\nanalysis\n", false, true}}) {
    tree.AdminPost("base=create&report=held&type=1");
    ASSERT_TRUE(vtest::Exists(tree.dataDir() + "held/held.cfg"));
    ASSERT_TRUE(vtest::WriteFile(lock, c.text));
    int fd = open(lock.c_str(), O_RDONLY);
    if (c.live) ASSERT_EQ(flock(fd, LOCK_EX), 0);
    vtest::CGIResult r = tree.AdminPost("base=remove&report=held");
    close(fd);
    EXPECT_EQ(Removed(r.out), c.removed) << c.holder << r.out;
    EXPECT_EQ(r.out.find("The report held is being analysed or tallied, so it was not removed.") != std::string::npos,
              !c.removed)
        << c.holder << r.out;
    EXPECT_EQ(vtest::Exists(tree.dataDir() + "held/held.cfg"), !c.removed) << c.holder;
    EXPECT_EQ(vtest::Exists(tree.htmlDir() + "held/Full"), !c.removed) << c.holder;
    if (!c.removed) {
      unlink(lock.c_str());
      EXPECT_TRUE(Removed(tree.AdminPost("base=remove&report=held").out)) << c.holder;
    }
    EXPECT_FALSE(vtest::Exists(tree.dataDir() + "held")) << c.holder;
  }
}
