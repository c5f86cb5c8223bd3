// Log readers over small fixtures of every format (tests/fuzz/corpus, also
// the fuzzer's seed corpus), plain and gzip-compressed.
#include <gtest/gtest.h>
#include <strings.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "logs/logfile.h"
#include "logs/logtypes.h"
#include "logs/scan.h"
#include "support/tempdir.h"
#include "util/dates.h"

namespace {

const std::string kCorpus = std::string(VISTREL_SOURCE_DIR) + "/tests/fuzz/corpus/";

std::string Fixture(const std::string& name) { return vtest::ReadFile(kCorpus + name); }

void SetZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// 15 March 2001, 12:00 UTC: the clock the firewall readers take their year
// from.
constexpr long long kMarch2001 = 984657600;

bool WriteGzip(const std::string& path, const std::string& text) {
  gzFile out = gzopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = text.empty() || gzwrite(out, text.data(), static_cast<unsigned>(text.size())) ==
                                static_cast<int>(text.size());
  return gzclose(out) == Z_OK && ok;
}

// One accepted entry as text: call number, host, user, local date and
// time, request, status, bytes, referrer, agent, cookie, cache hit,
// aborted, time taken. Category and day of the week are checked against
// <chrono> on the way.
std::string Describe(int call, const LogEntry& e) {
  using namespace std::chrono;
  int d = 0, m = 0, y = 0;
  ConvertFromJulianDate(e.Date, d, m, y);
  char category[16];
  std::snprintf(category, sizeof category, "%04d%02d", y, m);
  EXPECT_STREQ(e.Category, category);
  weekday wd{sys_days{year(y) / month(m) / day(d)}};
  EXPECT_EQ(e.DayOfWeek, static_cast<long>(wd.c_encoding()) + 1);
  // Every text field ends inside its array and within its limit.
  EXPECT_LE(strnlen(e.Host, sizeof e.Host), 120u);
  EXPECT_LE(strnlen(e.User, sizeof e.User), 75u);
  EXPECT_LE(strnlen(e.Request, sizeof e.Request), 551u);
  EXPECT_LE(strnlen(e.Referrer, sizeof e.Referrer), 750u);
  EXPECT_LE(strnlen(e.Agent, sizeof e.Agent), 120u);
  EXPECT_LE(strnlen(e.Cookie, sizeof e.Cookie), 120u);
  char text[3000];
  std::snprintf(text, sizeof text, "%d %s|%s|%04d-%02d-%02d %02ld:%02ld:%02ld|%s|%ld|%ld|%s|%s|%s|%ld|%ld|%ld",
                call, e.Host, e.User, y, m, d, e.Time / 3600, e.Time / 60 % 60, e.Time % 60, e.Request,
                e.Status, e.Bytes, e.Referrer, e.Agent, e.Cookie, e.CacheHit, e.Aborted, e.TimeTaken);
  return text;
}

std::unique_ptr<LogFile> NewReader(int type, int mode, int altDate = 1) {
  char name[32];
  std::unique_ptr<LogFile> log(pGetNewLogPointer(name, type));
  if (log) {
    log->SetMode(mode);
    log->SetAlternateDate(altDate);
  }
  return log;
}

// Reads the whole log through bParseLine and describes every entry.
std::vector<std::string> ReadEntries(LogFile& log, int maxCalls = 100000) {
  std::vector<std::string> out;
  LogEntry entry;
  int call = 0;
  while (!log.bEOF() && call < maxCalls) {
    ++call;
    if (log.bParseLine(&entry) == 1) out.push_back(Describe(call, entry));
  }
  return out;
}

std::vector<std::string> ReadLog(const std::string& path, int type, int mode, int altDate = 1) {
  auto log = NewReader(type, mode, altDate);
  if (!log || !log->bOpen(path.c_str(), '/', 0)) return {"(not opened)"};
  return ReadEntries(*log);
}

struct FormatCase {
  const char* fixture;
  int type;
  int mode;
  int altDate;
  const char* zone;
  std::vector<std::string> expected;
};

const std::vector<FormatCase>& FormatCases() {
  static const std::vector<FormatCase> cases = {
      {"netscape.log", 1, 1, 1, "UTC0",
       {"1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|1043||||0|0|0",
        "2 10.0.0.2|bob|1999-12-31 23:59:59|/cgi/form|302|0||||0|0|0",
        "5 10.0.0.4|-|2001-02-15 08:30:05|/b.html|404|0||||0|0|0"}},
      {"ncsa.log", 2, 1, 1, "XST-2",
       {"1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|1043||||0|0|0",
        "2 10.0.0.2|alice|2000-02-02 13:14:15|/b.html|304|0||||0|0|0",
        "3 10.0.0.3|-|2000-03-03 01:02:03|/c.html|200|2048|http://ref.example/x|Mozilla/4.0 (compatible)||0|0|0",
        "4 10.0.0.4|-|2000-04-04 04:05:06|/d.html|200|10|http://ref.example/y|Agent/1.0|ZarnID=abc|0|1|35",
        "7 10.0.0.7|-|2000-07-07 07:08:09|/g.html|200|10|http://ref.example/w|||0|0|0",
        "8 2001:db8::1|-|2000-08-08 08:09:10|/h.html|200|10||||0|0|0"}},
      {"ncsa.log", 2, 3, 1, "UTC0", {}},
      // Times in UTC become local: 23:30 on 31 January is 00:30 on 1
      // February in a zone one hour ahead, and 12:00 in July is 14:00
      // under daylight saving.
      {"w3c.log", 3, 1, 1, "CET-1CEST,M3.5.0,M10.5.0/3",
       {"5 10.0.0.1|-|2000-02-01 00:30:00|/x?a=1|200|512|http://ref.example/|Mozilla/4.0 (compatible; MSIE 5.0)|abc123|0|0|1",
        "6 10.0.0.2|bob|2000-07-15 14:00:00|/y|404|0|-|-||0|0|0",
        "9 10.0.0.4||2000-01-31 02:02:03|/nodate|200|0||||0|0|0"}},
      {"w3c-ftp.log", 3, 3, 1, "UTC0",
       {"2 10.0.0.1|anonymous|2000-06-01 10:00:00|/pub/a.zip|226|1000||||0|0|0",
        "4 10.0.0.1|anonymous|2000-06-01 10:00:02|/pub/b.zip|426|100||||0|1|0"}},
      {"w3c-ftp.log", 3, 2, 1, "UTC0", {}},
      {"iis.log", 4, 1, 1, "UTC0",
       {"1 10.0.0.1|-|1999-12-31 23:59:59|/a.html|200|1043||||0|0|1",
        "2 10.0.0.2|bob|2003-01-02 08:05:00|/search?q|200|10||||0|0|0",
        "4 10.0.0.4|-|1999-12-31 10:00:00|/ext.html?x=1|200|10|http://ref.example/|Mozilla/4.0||0|0|0",
        "5 10.0.0.5|-|1999-12-31 10:00:00|/ck.html?y=2|200|10|http://ref.example/|Agent, with comma|ZarnID=1|0|0|0"}},
      // Day first: month 31 does not exist, 1/2/03 is 1 February.
      {"iis.log", 4, 1, 2, "UTC0", {"2 10.0.0.2|bob|2003-02-01 08:05:00|/search?q|200|10||||0|0|0"}},
      {"iis-ftp.log", 4, 3, 1, "UTC0",
       {"1 10.0.0.1|anonymous|2000-06-01 10:00:00|/pub/a.zip|226|5000||||0|0|2",
        "3 10.0.0.1|anonymous|2000-06-01 10:00:02|/pub/c.zip|426|100||||0|1|0"}},
      {"msproxy.log", 5, 2, 1, "UTC0",
       {"1 10.0.0.1|bob|1999-12-31 23:59:59|http://www.example.com/a.html|200|5120||Mozilla/4.0||1|0|0",
        "2 10.0.0.2||1999-12-31 10:00:00|http://www.example.com/b.html|404|100||Mozilla/4.0||0|0|0"}},
      {"website.log", 6, 1, 1, "UTC0",
       {"1 10.0.0.1|bob|2000-01-31 23:59:59|/a.html|200|1043|http://ref.example/|Mozilla/4.0||0|0|0"}},
      {"website.log", 6, 2, 1, "UTC0", {}},
      // Built in March 2001: December belongs to the year before.
      {"gauntlet.log", 7, 2, 1, "UTC0",
       {"1 pc1||2000-12-31 23:59:59|http://web1/a.html|0|0||||0|0|0",
        "2 10.1.1.2|bob|2001-03-01 12:00:00|http://web2/b.html|0|0||||0|0|0"}},
      {"ibm.log", 8, 2, 1, "UTC0",
       {"1 10.0.0.1||2001-03-05 10:11:12|http://www.example.com/a.html|200|1043||||0|0|0"}},
      {"raptor.log", 9, 1, 1, "UTC0",
       {"2 pc1|bob|1999-03-02 10:00:00|http://10.0.0.5:8080/a.html|404|1043||||0|0|0",
        "3 pc2||1998-12-31 23:00:00|http://10.0.0.5/b.html|200|0||||0|0|0",
        "4 10.1.1.3||1999-03-02 10:00:01|http://other.example/c.html|200|0||||0|0|0",
        "7 10.1.1.6||1999-03-02 10:00:04|http://h/with space.html|200|0||||0|0|0"}},
      {"openmarket.log", 10, 1, 1, "XST-2",
       {"1 10.0.0.1|bob|2000-01-01 14:00:00|/a b.html|200|1043|http://ref.example/|a}b||0|0|0",
        "4 10.0.0.4||2000-07-15 14:00:00|/z.html|304|0||||0|0|0"}},
      {"wuftpd.log", 11, 3, 1, "UTC0",
       {"1 10.0.0.1|bob|2000-01-03 12:00:00|/pub/a.zip|0|1043||||0|0|5",
        "3 host.example.com|alice|1999-12-31 23:59:59|/pub/b.txt|0|20||||0|0|0"}},
      {"wuftpd.log", 11, 1, 1, "UTC0", {}},
      {"ncftpd.log", 12, 3, 1, "UTC0",
       {"1 10.0.0.1|guest@example.com|2000-06-01 10:00:00|/pub/a.zip|0|1043||||0|0|2",
        "2 10.0.0.2|bob|1999-12-31 23:59:59|/pub/b.zip|0|10||||0|1|0",
        "5 10.0.0.3|carol|2000-01-01 00:00:00|/pub/e.zip|0|10||||0|1|0"}},
      {"ncftpd.log", 12, 1, 1, "UTC0", {}},
      {"cerfnet.log", 13, 1, 1, "UTC0",
       {"1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|1043|http://ref.example/|Mozilla/4.0||0|0|0"}},
      {"squid.log", 14, 2, 1, "UTC0",
       {"1 10.0.0.1|bob|2001-09-09 01:46:40|http://www.example.com/a.html|200|1043||||1|0|0",
        "2 10.0.0.2|-|2001-09-09 01:46:41|http://www.example.com/b.html|200|2000||||0|0|0",
        "3 10.0.0.3||2001-09-09 01:46:42|http://www.example.com/c.html|200|10||||0|0|0",
        "4 10.0.0.4|-|2001-09-09 01:46:43|http://www.example.com/d.html|304|10||||1|0|0"}},
      {"squid.log", 14, 3, 1, "UTC0", {}},
      // A line longer than a line buffer, whose tail would read as a line
      // of its own, gives nothing; the next line is read.
      {"ncsa-overlong.log", 2, 1, 1, "UTC0", {"2 10.0.0.2|-|2000-01-01 12:00:00|/next.html|200|10||||0|0|0"}},
      {"squid-overlong.log", 14, 2, 1, "UTC0",
       {"2 10.0.0.2|-|2000-11-23 17:20:02|http://www.example.com/next.html|200|10||||0|0|0"}},
      // \" and \\ inside quoted fields belong to the field; a field that
      // ends in an escaped quote has no closing quote.
      {"ncsa-escapes.log", 2, 1, 1, "UTC0",
       {"1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|10|http://ref.example/?q=\"x\"|Agent \"quoted\" (X11)||0|0|0",
        "2 10.0.0.2|-|2000-01-01 12:00:00|/say\"hi\".html|200|10|-|Back\\slash\\||0|0|0",
        "3 10.0.0.3|-|2000-01-01 12:00:00|/c.html|200|10|-|Agent/1.0|ZarnID=\"q\"|0|1|5"}},
      // The address is everything between the method and the protocol.
      {"ncsa-blanks.log", 2, 1, 1, "UTC0",
       {"1 10.0.0.1|-|2000-01-01 12:00:00|/docs/my file.html|200|10||||0|0|0",
        "2 10.0.0.2|-|2000-01-01 12:00:00|/two  blanks/x y.html|200|10|-|Agent||0|0|0",
        "3 10.0.0.3|-|2000-01-01 12:00:00|/no protocol|200|10||||0|0|0",
        "4 10.0.0.4|-|2000-01-01 12:00:00|/a.html|200|10||||0|0|0"}},
      // Cuts at the request's and the agent's limits fall before a
      // character they would split; a character that fits stays.
      {"ncsa-utf8.log", 2, 1, 1, "UTC0",
       {"1 10.0.0.1|-|2000-01-01 12:00:00|/" + std::string(448, 'a') + "|200|10|-|" + std::string(118, 'A') +
            "||0|0|0",
        "2 10.0.0.2|-|2000-01-01 12:00:00|/b.html|200|10|-|" + std::string(119, 'B') + "||0|0|0",
        "3 10.0.0.3|-|2000-01-01 12:00:00|/c.html|200|10|-|" + std::string(117, 'C') + "\u20ac||0|0|0"}},
      // A URL-encoded agent is cut before it is decoded: no half escape and
      // no half character at its end.
      {"w3c-cut.log", 3, 1, 1, "UTC0",
       {"2 10.0.0.1||2000-01-02 03:04:05|/a|200|0||" + std::string(117, 'B') + "||0|0|0",
        "3 10.0.0.2||2000-01-02 03:04:05|/b|200|0||" + std::string(118, 'C') + "||0|0|0",
        "4 10.0.0.3||2000-01-02 03:04:05|/c|200|0||" + std::string(111, 'D') + "\u20ac||0|0|0"}},
      // A byte-order mark opening the file is not part of the first field.
      {"ncsa-bom.log", 2, 1, 1, "UTC0", {"1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|10||||0|0|0"}},
      {"w3c-bom.log", 3, 1, 1, "UTC0", {"2 10.0.0.1||2000-01-02 03:04:05|/a|200|0||||0|0|0"}},
      // File names with blanks; an incomplete transfer is aborted; a line
      // without the completion status (older servers) is read too.
      {"wuftpd-names.log", 11, 3, 1, "UTC0",
       {"1 10.0.0.1|bob|2000-01-03 12:00:00|/pub/my file.zip|0|1043||||0|0|5",
        "2 10.0.0.2|bob|2000-01-03 12:00:01|/pub/cut short.zip|0|100||||0|1|2",
        "3 10.0.0.3|alice|2000-01-03 12:00:02|/pub/old  style.txt|0|20||||0|0|1"}},
  };
  return cases;
}

class LogFormats : public ::testing::TestWithParam<size_t> {};

TEST_P(LogFormats, PlainAndGzipGiveTheExpectedEntries) {
  const FormatCase& c = FormatCases()[GetParam()];
  SCOPED_TRACE(std::string(c.fixture) + " type " + std::to_string(c.type) + " mode " +
               std::to_string(c.mode) + " date order " + std::to_string(c.altDate));
  SetZone(c.zone);
  SetClockForTesting(kMarch2001);
  vtest::TempDir dir;
  std::string text = Fixture(c.fixture);
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(vtest::WriteFile(dir.file(c.fixture), text));
  ASSERT_TRUE(WriteGzip(dir.file(std::string(c.fixture) + ".gz"), text));
  EXPECT_EQ(ReadLog(dir.file(c.fixture), c.type, c.mode, c.altDate), c.expected);
  EXPECT_EQ(ReadLog(dir.file(std::string(c.fixture) + ".gz"), c.type, c.mode, c.altDate), c.expected);
  SetClockForTesting(0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LogFormats, ::testing::Range<size_t>(0, FormatCases().size()));

// Domino: referrer and agent come from companion files read in step with the
// main log, so line n takes line n of each companion even after rejected
// lines; a line that carries them itself keeps its own.
TEST(Domino, CompanionsAdvanceWithEveryLinePlainAndGzip) {
  const std::vector<std::string> expected = {
      "1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|1043|http://ref1.example/|Agent1||0|0|0",
      "5 10.0.0.5|-|2000-01-01 12:00:05|/e.html|200|10|http://ref5.example/|Agent5||0|0|0",
      "6 10.0.0.6|-|2000-01-01 12:00:06|/f.html|200|10|http://inline.example/|InlineAgent||0|0|0"};
  for (const char* ext : {".log", ".log.gz"}) {
    SCOPED_TRACE(ext);
    vtest::TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
      std::string path = dir.file(name + ext);
      ASSERT_TRUE(std::strcmp(ext, ".log") == 0 ? vtest::WriteFile(path, text) : WriteGzip(path, text));
    };
    write("access", Fixture("domino.log"));
    write("refer-log", Fixture("domino-refer.log"));
    write("agent-log", Fixture("domino-agent.log"));
    auto log = NewReader(15, 1);
    ASSERT_TRUE(log->bIsThreeFiles());
    ASSERT_TRUE(log->bOpen(dir.file(std::string("access") + ext).c_str(), '/', 0));
    EXPECT_EQ(ReadEntries(*log), expected);
    EXPECT_GT(log->lGetReferrerPosition(), 0);
    EXPECT_GT(log->lGetAgentPosition(), 0);
    log->Close(0);
    EXPECT_EQ(log->ReferrerLog->Open, 0);
    EXPECT_EQ(log->AgentLog->Open, 0);
    EXPECT_EQ(log->lGetReferrerPosition(), -1);
  }
}

TEST(Domino, WithoutCompanionsTheFieldsStayEmpty) {
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("access.log"), Fixture("domino.log"));
  auto log = NewReader(15, 2);
  ASSERT_TRUE(log->bOpen(dir.file("access.log").c_str(), '/', 0));
  auto entries = ReadEntries(*log);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "1 10.0.0.1|-|2000-01-01 12:00:00|/a.html|200|1043||||0|0|0");
  EXPECT_EQ(log->lGetReferrerPosition(), -1);
}

TEST(Companions, BaseNamesAreTriedInOrder) {
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("access.2001.log"), Fixture("domino.log"));
  vtest::WriteFile(dir.file("referer-log.2001.log"), "r3\n");
  vtest::WriteFile(dir.file("referer_log.2001.log"), "r2\n");
  vtest::WriteFile(dir.file("agent_log.2001.log"), "a2\n");
  auto log = NewReader(15, 1);
  ASSERT_TRUE(log->bOpen(dir.file("access.2001.log").c_str(), '/', 0));
  EXPECT_EQ(std::string(log->ReferrerPath), dir.file("referer_log.2001.log"));
  EXPECT_EQ(std::string(log->AgentPath), dir.file("agent_log.2001.log"));
  EXPECT_EQ(log->ReferrerLog->Open, 1);
  log->Close(0);
  // refer-log comes first of all.
  vtest::WriteFile(dir.file("refer-log.2001.log"), "r1\n");
  ASSERT_TRUE(log->bOpen(dir.file("access.2001.log").c_str(), '/', 0));
  EXPECT_EQ(std::string(log->ReferrerPath), dir.file("refer-log.2001.log"));
  // A file name without a dot has no companions; neither does noHeaders.
  log->Close(0);
  vtest::WriteFile(dir.file("access"), Fixture("domino.log"));
  ASSERT_TRUE(log->bOpen(dir.file("access").c_str(), '/', 0));
  EXPECT_EQ(log->ReferrerLog->Open, 0);
  log->Close(0);
  ASSERT_TRUE(log->bOpen(dir.file("access.2001.log").c_str(), '/', 1));
  EXPECT_EQ(log->ReferrerLog->Open, 0);
}

// ---- the scanner ----

// The word-at-a-time search against a plain search, over every length and
// position around the word and memchr boundaries. The text sits at the end
// of its allocation, so a read past the range would be seen by the
// sanitizers.
TEST(Scanner, FindAnyAgreesWithAPlainSearch) {
  std::mt19937 rng(7);
  for (size_t length = 0; length <= 70; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::unique_ptr<char[]> text(new char[length ? length : 1]);
      for (size_t i = 0; i < length; ++i) text[i] = "ab \"\n\x80\xff"[rng() % 7];
      const char* b = text.get();
      const char* e = b + length;
      auto plain = [&](std::initializer_list<char> set) -> const char* {
        for (const char* p = b; p < e; ++p) {
          for (char c : set) {
            if (*p == c) return p;
          }
        }
        return nullptr;
      };
      ASSERT_EQ(logscan::FindAny(b, e, ' '), plain({' '})) << length;
      ASSERT_EQ(logscan::FindAny(b, e, '\xff'), plain({'\xff'})) << length;
      ASSERT_EQ(logscan::FindAny(b, e, ' ', '"'), plain({' ', '"'})) << length;
      ASSERT_EQ(logscan::FindAny(b, e, ' ', '\r', '\n'), plain({' ', '\r', '\n'})) << length;
      ASSERT_EQ(logscan::FindAny(b, e, 'z'), nullptr);
    }
  }
}

// UTC calendar times turned into local ones, against timegm and localtime_r,
// in a zone with daylight saving, from 1601 to 9998.
TEST(Scanner, UTCToLocalAgreesWithTheCLibrary) {
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    long year = 1601 + static_cast<long>(rng() % 8398), month = 1 + rng() % 12, day = 1 + rng() % 28;
    long hour = rng() % 24, minute = rng() % 60, second = rng() % 60;
    if (i % 100 == 0) day = 29 + rng() % 3;
    if (!logscan::ValidDate(day, month, year)) continue;
    struct tm utc = {};
    utc.tm_year = static_cast<int>(year - 1900);
    utc.tm_mon = static_cast<int>(month - 1);
    utc.tm_mday = static_cast<int>(day);
    utc.tm_hour = static_cast<int>(hour);
    utc.tm_min = static_cast<int>(minute);
    utc.tm_sec = static_cast<int>(second);
    time_t instant = timegm(&utc);
    struct tm local;
    ASSERT_TRUE(localtime_r(&instant, &local));
    LogEntry e = {};
    ASSERT_TRUE(logscan::SetDateFromUTC(&e, day, month, year, hour, minute, second));
    EXPECT_EQ(e.Date, lConvertToJulianDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900));
    EXPECT_EQ(e.Time, local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec);
    LogEntry f = {};
    ASSERT_TRUE(logscan::SetDateFromEpoch(&f, static_cast<long>(instant)));
    EXPECT_EQ(f.Date, e.Date);
    EXPECT_EQ(f.Time, e.Time);
  }
}

TEST(Scanner, NumbersSaturate) {
  using logscan::Number;
  using logscan::Span;
  auto n = [](const char* text) { return Number(Span(text, text + std::strlen(text))); };
  EXPECT_EQ(n("1043"), 1043);
  EXPECT_EQ(n("  -12x"), -12);
  EXPECT_EQ(n("+7"), 7);
  EXPECT_EQ(n("-"), 0);
  EXPECT_EQ(n(""), 0);
  EXPECT_EQ(n("12x"), 12);
  EXPECT_EQ(n("007"), 7);
  EXPECT_EQ(n("999999999999999999"), 999999999999999999L);
  EXPECT_EQ(n("9999999999999999999"), LONG_MAX);
  EXPECT_EQ(n("9223372036854775807"), LONG_MAX);
  EXPECT_EQ(n("9223372036854775808"), LONG_MAX);
  EXPECT_EQ(n("99999999999999999999999"), LONG_MAX);
  EXPECT_EQ(n("-9223372036854775808"), LONG_MIN);
  EXPECT_EQ(n("-99999999999999999999999"), LONG_MIN);
}

// Cuts never split a UTF-8 character, and move only for one: bytes of other
// encodings are cut where the limit falls.
TEST(Scanner, CutsFallBetweenCharacters) {
  struct Case {
    const char* text;
    size_t limit;
    size_t kept;
  } cases[] = {
      {"abcdef", 4, 4},
      {"ab\xC3\xA9", 3, 2},                 // two bytes, split after the first
      {"ab\xC3\xA9x", 4, 4},                // fits exactly
      {"a\xE2\x82\xAC", 2, 1},             // three bytes, split after one
      {"a\xE2\x82\xAC", 3, 1},             // split after two
      {"a\xF0\x9F\x98\x80z", 4, 1},        // four bytes, split after three
      {"a\xF0\x9F\x98\x80z", 5, 5},
      {"\xE9t\xE9", 2, 2},                  // Latin-1: no character to keep whole
      {"ab\x82\xA0", 3, 3},                 // continuation bytes without a lead
      {"\x83\x41\x83\x8A", 3, 3},          // Shift-JIS
      {"a\xC3\xA9\xA9", 2, 1},
      {"\xC3\xA9", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(logscan::CutAt(c.text, std::strlen(c.text), c.limit), c.kept);
  }
}

// ---- the reader base ----

TEST(LogFileBase, NewReaderState) {
  DummyLogFile log;
  EXPECT_EQ(log.FieldPosition, -1);
  EXPECT_EQ(log.DatePosition, -1);
  EXPECT_EQ(log.LineStart, -1);
  EXPECT_EQ(log.AlternateDate, 1);
  EXPECT_EQ(log.Open, 0);
  EXPECT_EQ(log.bEOF(), 1);
  EXPECT_EQ(log.lGetPosition(), -1);
  EXPECT_EQ(log.lGetReferrerPosition(), -1);
  char line[kLogLineSize];
  EXPECT_EQ(log.bNextLine(line), 0);
  // Positions of header lines are only taken by readers that need them.
  log.SetFieldPosition(10);
  log.SetDatePosition(10);
  EXPECT_EQ(log.lGetFieldPosition(), -1);
  EXPECT_EQ(log.lGetDatePosition(), -1);
  LogEntry entry;
  EXPECT_EQ(log.bParseLine(&entry), 0);
}

TEST(LogFileBase, LastLineThenAnEmptyReadThenEnd) {
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("a.log"), "one\ntwo\n");
  DummyLogFile log;
  ASSERT_TRUE(log.bOpen(dir.file("a.log").c_str(), '/', 0));
  char line[kLogLineSize];
  ASSERT_EQ(log.bNextLine(line), 1);
  EXPECT_STREQ(line, "one\n");
  ASSERT_EQ(log.bNextLine(line), 1);
  EXPECT_STREQ(line, "two\n");
  EXPECT_EQ(log.bEOF(), 0);
  ASSERT_EQ(log.bNextLine(line), 1);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(log.bEOF(), 1);
  EXPECT_EQ(log.bNextLine(line), 0);
  // The NCSA reader gives no entry for that last empty read.
  auto ncsa = NewReader(2, 1);
  vtest::WriteFile(dir.file("b.log"), Fixture("ncsa.log").substr(0, Fixture("ncsa.log").find('\n') + 1));
  ASSERT_TRUE(ncsa->bOpen(dir.file("b.log").c_str(), '/', 0));
  LogEntry entry;
  EXPECT_EQ(ncsa->bParseLine(&entry), 1);
  EXPECT_EQ(ncsa->bEOF(), 0);
  EXPECT_EQ(ncsa->bParseLine(&entry), 0);
  EXPECT_EQ(ncsa->bEOF(), 1);
}

TEST(LogFileBase, GzipIsChosenByTheLastThreeCharacters) {
  vtest::TempDir dir;
  std::string text = Fixture("ncsa.log");
  for (const char* name : {"a.gz", "b.GZ", "c.Gz"}) {
    ASSERT_TRUE(WriteGzip(dir.file(name), text));
    auto log = NewReader(2, 1);
    ASSERT_TRUE(log->bOpen(dir.file(name).c_str(), '/', 0)) << name;
    EXPECT_EQ(log->Gzip, 1) << name;
    EXPECT_EQ(ReadEntries(*log).size(), 6u) << name;
  }
  // ".gzip" is read as text: the compressed bytes give no entries.
  ASSERT_TRUE(WriteGzip(dir.file("d.gzip"), text));
  auto log = NewReader(2, 1);
  ASSERT_TRUE(log->bOpen(dir.file("d.gzip").c_str(), '/', 0));
  EXPECT_EQ(log->Gzip, 0);
  EXPECT_TRUE(ReadEntries(*log).empty());
  // Paths too short, or missing files, do not open.
  EXPECT_EQ(log->bOpen("ab", '/', 0), 0);
  EXPECT_EQ(log->bOpen(dir.file("missing.log").c_str(), '/', 0), 0);
  EXPECT_EQ(log->bOpen(dir.file("missing.gz").c_str(), '/', 0), 0);
}

TEST(LogFileBase, SizeIdentifyAndPositions) {
  vtest::TempDir dir;
  std::string text = Fixture("squid.log");
  vtest::WriteFile(dir.file("s.log"), text);
  ASSERT_TRUE(WriteGzip(dir.file("s.log.gz"), text));
  for (const char* name : {"s.log", "s.log.gz"}) {
    SCOPED_TRACE(name);
    SetZone("UTC0");
    auto log = NewReader(14, 2);
    ASSERT_TRUE(log->bOpen(dir.file(name).c_str(), '/', 0));
    EXPECT_EQ(log->lGetSize(), static_cast<long>(text.size()));
    LogEntry entry;
    ASSERT_EQ(log->bParseLine(&entry), 1);
    long pos = log->lGetPosition();
    EXPECT_EQ(pos, static_cast<long>(text.find('\n') + 1));
    char buf[601];
    log->Identify(buf);
    EXPECT_EQ(std::string(buf), text.substr(0, 600));
    EXPECT_EQ(log->lGetPosition(), pos);
    // The rest of the log, then the same rest again from a new reader moved
    // to the saved position.
    auto rest = ReadEntries(*log);
    log->Close(0);
    EXPECT_EQ(log->lGetSize(), static_cast<long>(text.size()));  // works when closed
    auto again = NewReader(14, 2);
    ASSERT_TRUE(again->bOpen(dir.file(name).c_str(), '/', 0));
    again->SetPosition(pos);
    EXPECT_EQ(ReadEntries(*again), rest);
    EXPECT_EQ(rest.size(), 3u);
  }
  // The gzip size is the trailer's length field, modulo 2^32.
  std::string trailer = vtest::ReadFile(dir.file("s.log.gz"));
  trailer.replace(trailer.size() - 4, 4, std::string("\x01\x00\x00\x80", 4));
  vtest::WriteFile(dir.file("t.gz"), trailer);
  DummyLogFile probe;
  ASSERT_TRUE(probe.bOpen(dir.file("t.gz").c_str(), '/', 1));
  EXPECT_EQ(probe.lGetSize(), 0x80000001L);
  DummyLogFile missing;
  EXPECT_EQ(missing.lGetSize(), 0);
}

// A line longer than a line buffer is skipped whole: it reads as one empty
// line, never as pieces, and the next line follows. Plain and compressed,
// also when it is the last line and has no newline.
TEST(LogFileBase, LongLinesAreSkippedWhole) {
  vtest::TempDir dir;
  std::string longLine(25000, 'x');
  const std::string text = longLine + "\nend\n" + longLine;
  vtest::WriteFile(dir.file("l.log"), text);
  ASSERT_TRUE(WriteGzip(dir.file("l.log.gz"), text));
  for (const char* name : {"l.log", "l.log.gz"}) {
    SCOPED_TRACE(name);
    DummyLogFile log;
    ASSERT_TRUE(log.bOpen(dir.file(name).c_str(), '/', 0));
    char line[kLogLineSize];
    ASSERT_EQ(log.bNextLine(line), 1);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(log.lGetPosition(), static_cast<long>(longLine.size() + 1));
    ASSERT_EQ(log.bNextLine(line), 1);
    EXPECT_STREQ(line, "end\n");
    ASSERT_EQ(log.bNextLine(line), 1);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(log.bEOF(), 1);
    EXPECT_EQ(log.lGetPosition(), static_cast<long>(text.size()));
  }
}

// Lines of every length, across many refills of the read buffer: each
// arrives whole or, when longer than a line buffer, as an empty line, and
// the position after each is where the next begins; a reader moved to any
// line start reads on from there. Plain and compressed.
TEST(LogFileBase, LinesAcrossBufferRefillsAndPositions) {
  std::mt19937 rng(11);
  std::string text;
  std::vector<std::string> pieces;
  std::vector<long> starts;
  for (int i = 0; i < 400; ++i) {
    size_t length = rng() % 4 == 0 ? rng() % 25000 : rng() % 300;
    // Around the longest line that fits too.
    if (i % 50 == 0) length = kLogLineSize - 3 + static_cast<size_t>(i / 50 % 3);
    std::string line(length, 'a' + static_cast<char>(i % 26));
    line += '\n';
    starts.push_back(static_cast<long>(text.size()));
    pieces.push_back(line.size() < static_cast<size_t>(kLogLineSize) ? line : "");
    text += line;
  }
  text += "last line without a newline";
  starts.push_back(static_cast<long>(text.size() - 27));
  pieces.push_back("last line without a newline");
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("big.log"), text);
  ASSERT_TRUE(WriteGzip(dir.file("big.log.gz"), text));
  for (const char* name : {"big.log", "big.log.gz"}) {
    SCOPED_TRACE(name);
    DummyLogFile log;
    ASSERT_TRUE(log.bOpen(dir.file(name).c_str(), '/', 0));
    char line[kLogLineSize];
    for (size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_EQ(log.lGetPosition(), starts[i]) << i;
      ASSERT_EQ(log.bNextLine(line), 1) << i;
      ASSERT_EQ(std::string(line), pieces[i]) << i;
    }
    EXPECT_EQ(log.bEOF(), 1);
    EXPECT_EQ(log.lGetPosition(), static_cast<long>(text.size()));
    for (int round = 0; round < 20; ++round) {
      size_t i = rng() % pieces.size();
      log.SetPosition(starts[i]);
      EXPECT_EQ(log.bEOF(), 0);
      ASSERT_EQ(log.bNextLine(line), 1);
      EXPECT_EQ(std::string(line), pieces[i]) << i;
    }
  }
}

// Fields longer than an entry holds are cut at their limits.
TEST(LogFileBase, LongFieldsAreCutAtTheirLimits) {
  vtest::TempDir dir;
  std::string host(300, 'h'), user(300, 'u'), url = "/" + std::string(2000, 'p');
  std::string referrer(2000, 'r'), agent(2000, 'a'), cookie(2000, 'c');
  vtest::WriteFile(dir.file("n.log"), host + " - " + user + " [01/Jan/2000:12:00:00 -0500] \"GET " + url +
                                          " HTTP/1.0\" 200 1 \"" + referrer + "\" \"" + agent + "\" \"" +
                                          cookie + "\" 0 1\n");
  auto log = NewReader(2, 1);
  ASSERT_TRUE(log->bOpen(dir.file("n.log").c_str(), '/', 0));
  LogEntry e;
  ASSERT_EQ(log->bParseLine(&e), 1);
  EXPECT_EQ(std::string(e.Host), host.substr(0, 120));
  EXPECT_EQ(std::string(e.User), user.substr(0, 75));
  EXPECT_EQ(std::string(e.Request), url.substr(0, 450));
  EXPECT_EQ(std::string(e.Referrer), referrer.substr(0, 750));
  EXPECT_EQ(std::string(e.Agent), agent.substr(0, 120));
  EXPECT_EQ(std::string(e.Cookie), cookie.substr(0, 120));
}

// ---- the header-driven formats ----

// A Netscape proxy log of three virtual hosts, whose format line names
// the cache status, the time taken, the stop status, the cookie and the
// virtual host.
constexpr const char* kNetscapeProxyLog =
    "format=%Ses->client.ip% [%SYSDATE%] \"%Req->reqpb.proxy-request%\" %Req->srvhdrs.clf-status% "
    "%Req->vars.cch-status% %Req->vars.ZarnTime% %Req->vars.ZarnStop% %Req->vars.ZarnCookie% "
    "%Req->headers.host%\n"
    "10.0.0.1 [01/Jan/2000:12:00:00 -0500] \"GET http://a/ HTTP/1.0\" 200 UP-TO-DATE 7 1 ck server1\n"
    "10.0.0.2 [01/Jan/2000:12:00:00 -0500] \"GET http://b/ HTTP/1.0\" 200 NO-CHECK 0 0 - server2\n"
    "10.0.0.3 [01/Jan/2000:12:00:00 -0500] \"GET http://c/ HTTP/1.0\" 200 DO-NOT-CACHE 0 0 - other\n";

TEST(Netscape, FormatLineBecomesAFieldMap) {
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("n.log"), Fixture("netscape.log"));
  auto log = NewReader(1, 1);
  ASSERT_TRUE(log->bOpen(dir.file("n.log").c_str(), '/', 0));
  // A newline is a literal that could be read as a field code (10), so it
  // is kept behind the escape byte.
  const unsigned char expected[] = {2,   ' ', '-', ' ', 3,   ' ', '[', 4, ']', ' ', '"', 5,
                                    '"', ' ', 6,   ' ', 7,   LogFile::kMapEscape, '\n', 0};
  EXPECT_EQ(std::memcmp(log->FieldMap, expected, sizeof expected), 0);
}

// A log whose header names its fields is read only under a header that
// names each field a line needs once: a field named twice stands in for
// none missing. Netscape logs (type 1) name them in a format line, W3C
// logs (type 3) in field headers.
TEST(HeaderFormats, RequiredFieldsAreMetOnceEach) {
  SetZone("UTC0");
  const struct {
    const char* what;
    int type, mode;
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"two request tokens: never an entry", 1, 1,
       "format=%Ses->client.ip% [%SYSDATE%] \"%Req->reqpb.clf-request%\" "
       "\"%Req->reqpb.proxy-request%\" %Req->srvhdrs.clf-status%\n"
       "10.0.0.1 [01/Jan/2000:12:00:00 -0500] \"GET /a HTTP/1.0\" \"GET /a HTTP/1.0\" 200\n",
       {}},
      {"the host twice does not stand in for a missing date", 1, 1,
       "format=%Ses->client.ip% %Ses->client.ip% \"%Req->reqpb.clf-request%\" "
       "%Req->srvhdrs.clf-status%\n"
       "10.0.0.1 10.0.0.1 \"GET /a HTTP/1.0\" 200\n",
       {}},
      {"cache status, time taken, stop status, cookie and virtual host", 1, 2, kNetscapeProxyLog,
       {"1 10.0.0.1||2000-01-01 12:00:00|http://a/|200|0|||ck|1|1|7",
        "2 10.0.0.2||2000-01-01 12:00:00|http://b/|200|0|||-|1|0|0",
        "3 10.0.0.3||2000-01-01 12:00:00|http://c/|200|0|||-|0|0|0"}},
      {"without time: the host named twice does not stand in for it", 3, 1,
       "#Fields: date c-ip c-ip cs-uri-stem sc-status\n"
       "2000-01-02 10.0.0.1 10.0.0.1 /a 200\n",
       {}},
      {"without a date field and without a date header", 3, 1,
       "#Fields: time c-ip cs-uri-stem sc-status\n"
       "01:02:03 10.0.0.1 /a 200\n",
       {}},
      {"a map that changes part way: lines before use the old one", 3, 1,
       "#Fields: date time c-ip cs-uri-stem sc-status\n"
       "2000-01-02 03:04:05 10.0.0.1 /a 200\n"
       "#Fields: c-ip date time sc-status cs-uri-stem\n"
       "2000-01-02 03:04:05 10.0.0.1 /a 200\n"
       "10.0.0.2 2000-01-02 03:04:06 201 /b\n",
       {"2 10.0.0.1||2000-01-02 03:04:05|/a|200|0||||0|0|0", "5 10.0.0.2||2000-01-02 03:04:06|/b|201|0||||0|0|0"}},
  };
  vtest::TempDir dir;
  for (const auto& c : cases) {
    vtest::WriteFile(dir.file("a.log"), c.text);
    EXPECT_EQ(ReadLog(dir.file("a.log"), c.type, c.mode), c.entries) << c.what;
  }
  // Not a format line first: no map, no entries.
  vtest::WriteFile(dir.file("d.log"), Fixture("ncsa.log"));
  EXPECT_TRUE(ReadLog(dir.file("d.log"), 1, 1).empty());
}

// Only the lines of the named virtual hosts are kept.
TEST(Netscape, TheVirtualHostKeepsOnlyItsServersLines) {
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("c.log"), kNetscapeProxyLog);
  auto log = NewReader(1, 2);
  log->SetVirtual("server1", "server2");
  ASSERT_TRUE(log->bOpen(dir.file("c.log").c_str(), '/', 0));
  EXPECT_EQ(ReadEntries(*log).size(), 2u);
}

TEST(W3C, TabSeparatedFieldsAreNotTakenForFieldCodes) {
  SetZone("UTC0");
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("t.log"),
                   "#Fields:\tdate\ttime\tc-ip\tcs-uri-stem\tsc-status\n"
                   "2000-01-02\t03:04:05\t10.0.0.1\t/a\t200\n");
  // The header name is "Fields: " with a blank; a tab after the colon is no
  // field header.
  EXPECT_TRUE(ReadLog(dir.file("t.log"), 3, 1).empty());
  vtest::WriteFile(dir.file("u.log"),
                   "#Fields: date\ttime\tc-ip\tcs-uri-stem\tsc-status\r\n"
                   "2000-01-02\t03:04:05\t10.0.0.1\t/a\t200\r\n"
                   "2000-01-02 03:04:05 10.0.0.1 /a 200\r\n");
  EXPECT_EQ(ReadLog(dir.file("u.log"), 3, 1),
            (std::vector<std::string>{"2 10.0.0.1||2000-01-02 03:04:05|/a|200|0||||0|0|0"}));
}

// A run that stops part way saves the read position and the positions of
// the last field and date header lines; the next run rebuilds the map and
// the header date from them before it goes on. The field header on the
// very first line (position 0) is found again too.
TEST(W3C, ResumingRebuildsTheHeadersFromTheirPositions) {
  SetZone("UTC0");
  const std::string text =
      "#Fields: time c-ip cs-uri-stem sc-status\n"
      "#Date: 2000-03-04 00:00:00\n"
      "01:00:00 10.0.0.1 /a 200\n"
      "02:00:00 10.0.0.2 /b 200\n";
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("r.log"), text);
  ASSERT_TRUE(WriteGzip(dir.file("r.log.gz"), text));
  for (const char* name : {"r.log", "r.log.gz"}) {
    SCOPED_TRACE(name);
    auto first = NewReader(3, 1);
    ASSERT_TRUE(first->bNeedsFieldPositon());
    ASSERT_TRUE(first->bNeedsDatePositon());
    ASSERT_TRUE(first->bOpen(dir.file(name).c_str(), '/', 0));
    LogEntry e;
    EXPECT_EQ(first->bParseLine(&e), 0);
    EXPECT_EQ(first->bParseLine(&e), 0);
    EXPECT_EQ(first->bParseLine(&e), 1);
    long pos = first->lGetPosition();
    long fieldPos = first->lGetFieldPosition();
    long datePos = first->lGetDatePosition();
    EXPECT_EQ(fieldPos, 0);
    EXPECT_EQ(datePos, static_cast<long>(text.find("#Date")));
    first->Close(0);

    auto next = NewReader(3, 1);
    next->SetFieldPosition(fieldPos);
    next->SetDatePosition(datePos);
    ASSERT_TRUE(next->bOpen(dir.file(name).c_str(), '/', 0));
    next->SetPosition(pos);
    EXPECT_EQ(ReadEntries(*next),
              (std::vector<std::string>{"1 10.0.0.2||2000-03-04 02:00:00|/b|200|0||||0|0|0"}));
  }
}

// ---- comma-separated dates ----

TEST(IIS, DateOrders) {
  SetZone("UTC0");
  struct Case {
    const char* date;
    int order;
    const char* day;  // "" = rejected
  } cases[] = {
      {"12/31/99", 1, "1999-12-31"}, {"12/31/99", 2, ""},           {"31.12.1999", 2, "1999-12-31"},
      {"1999-12-31", 3, "1999-12-31"}, {"1/2/03", 1, "2003-01-02"}, {"1/2/03", 7, "2003-01-02"},
      {"2/30/01", 1, ""},            {"12/31", 1, ""},              {"99999999999999999999/1/1", 3, ""},
  };
  vtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " order " + std::to_string(c.order));
    vtest::WriteFile(dir.file("d.log"), std::string("10.0.0.1, -, ") + c.date +
                                            ", 10:00:00, W3SVC1, W, 1.2.3.4, 0, 0, 0, 200, 0, GET, /a, -,\n");
    auto entries = ReadLog(dir.file("d.log"), 4, 1, c.order);
    if (!*c.day) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].substr(entries[0].find('|', entries[0].find('|') + 1) + 1, 10), c.day);
    }
  }
}

TEST(VirtualServers, OnlyLinesForTheNamedServersAreKept) {
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("v.log"),
                   "10.0.0.1 server1 - [01/Jan/2000:12:00:00 -0500] \"GET /a HTTP/1.0\" 200 1\n"
                   "10.0.0.2 server2 - [01/Jan/2000:12:00:00 -0500] \"GET /b HTTP/1.0\" 200 1\n"
                   "10.0.0.3 server10 - [01/Jan/2000:12:00:00 -0500] \"GET /c HTTP/1.0\" 200 1\n"
                   "10.0.0.4 Server1 - [01/Jan/2000:12:00:00 -0500] \"GET /d HTTP/1.0\" 200 1\n");
  auto log = NewReader(2, 1);
  log->SetVirtual("server1", "server2");
  ASSERT_TRUE(log->bOpen(dir.file("v.log").c_str(), '/', 0));
  auto entries = ReadEntries(*log);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].substr(0, 10), "1 10.0.0.1");
  EXPECT_EQ(entries[1].substr(0, 10), "2 10.0.0.2");
}

// Times that the C library cannot turn into a local date reject the line.
TEST(EpochTimes, OutOfRangeSecondsRejectTheLine) {
  SetZone("UTC0");
  vtest::TempDir dir;
  vtest::WriteFile(dir.file("s.log"),
                   "99999999999999999999999.1 1 10.0.0.1 TCP_HIT/200 1 GET http://a/ -\n"
                   "300000000000.1 1 10.0.0.1 TCP_HIT/200 1 GET http://a/ -\n"
                   "0.1 1 10.0.0.1 TCP_HIT/200 1 GET http://a/ -\n");
  EXPECT_EQ(ReadLog(dir.file("s.log"), 14, 1),
            (std::vector<std::string>{"3 10.0.0.1|-|1970-01-01 00:00:00|http://a/|200|1||||1|0|0"}));
  vtest::WriteFile(dir.file("o.log"), "log {host h} {url /} {status 200} {start -99999999999999999999}\n");
  EXPECT_TRUE(ReadLog(dir.file("o.log"), 10, 1).empty());
}

// ---- registry ----

TEST(Registry, NamesAndReaders) {
  char name[32];
  EXPECT_EQ(pGetNewLogPointer(name, 0), nullptr);
  EXPECT_STREQ(name, "Auto detect");
  EXPECT_EQ(pGetNewLogPointer(name, 16), nullptr);
  EXPECT_STREQ(name, "Unknown");
  EXPECT_EQ(pGetNewLogPointer(name, -1), nullptr);
  GetLogDescription(name, 15);
  EXPECT_STREQ(name, "Lotus Domino / IBM ICSS");
  for (int type = 1; type <= 15; ++type) {
    std::unique_ptr<LogFile> log(pGetNewLogPointer(name, type));
    ASSERT_NE(log, nullptr) << type;
    EXPECT_LT(std::strlen(name), 24u);
    EXPECT_EQ(log->bNeedsFieldPositon(), type == 3) << type;
    EXPECT_EQ(log->bNeedsDatePositon(), type == 3) << type;
    EXPECT_EQ(log->bIsThreeFiles(), type == 15) << type;
    EXPECT_EQ(log->NetscapeFormat, type == 1) << type;
  }
  udtOptionPair* sorted = pGetSortedLogTypes();
  ASSERT_NE(sorted, nullptr);
  const int order[16] = {0, 13, 7, 8, 4, 15, 5, 12, 2, 1, 10, 9, 14, 3, 6, 11};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sorted[i].type, order[i]);
    GetLogDescription(name, order[i]);
    EXPECT_STREQ(sorted[i].text, name);
    if (i > 1) {
      EXPECT_LT(strcasecmp(sorted[i - 1].text, sorted[i].text), 0) << i;
    }
  }
  std::free(sorted);
}

TEST(Registry, FirewallReadersTakeTheCurrentMonthAndYear) {
  SetZone("UTC0");
  SetClockForTesting(kMarch2001);
  for (int type : {7, 9}) {
    char name[32];
    std::unique_ptr<LogFile> log(pGetNewLogPointer(name, type));
    EXPECT_EQ(log->HeaderMonth, 3);
    EXPECT_EQ(log->HeaderYear, 2001);
    EXPECT_EQ(log->AlternateDate, 1);
  }
  SetClockForTesting(0);
}

// ---- detection ----

struct DetectCase {
  const char* fixture;
  int type;
  int mode;
};

const DetectCase kDetectCases[] = {
    {"netscape.log", 1, 1}, {"ncsa.log", 2, 1},       {"w3c.log", 3, 1},       {"w3c-ftp.log", 3, 3},
    {"iis.log", 4, 1},      {"iis-ftp.log", 4, 3},    {"msproxy.log", 5, 2},   {"website.log", 6, 1},
    {"gauntlet.log", 7, 2}, {"ibm.log", 8, 2},        {"raptor.log", 9, 2},    {"openmarket.log", 10, 1},
    {"wuftpd.log", 11, 3},  {"ncftpd.log", 12, 3},    {"cerfnet.log", 13, 1},  {"squid.log", 14, 2},
};

// Small changes that a real log shows: junk lines, a doubled blank in one
// line, a client written as an IPv6 address.
std::string Mutate(const std::string& text, int how) {
  std::string out = text;
  switch (how) {
    case 1:
      // After the first line: a Netscape log must begin with its format.
      out.insert(out.find('\n') + 1, "garbage in the middle\n");
      return out + "\x01\x02 binary junk\n\n";
    case 2: {
      size_t last = out.rfind('\n', out.size() - 2);
      size_t blank = out.find(' ', last == std::string::npos ? 0 : last + 1);
      if (blank != std::string::npos) out.insert(blank, " ");
      return out;
    }
    case 3: {
      size_t at = out.find("10.0.0.1");
      if (at != std::string::npos) out.replace(at, 8, "2001:db8::1");
      return out;
    }
  }
  return out;
}

TEST(Detection, EveryFixtureIsDetectedAsItsOwnTypeAlsoWhenMutated) {
  SetZone("UTC0");
  SetClockForTesting(kMarch2001);
  for (const DetectCase& c : kDetectCases) {
    for (int how = 0; how <= 3; ++how) {
      SCOPED_TRACE(std::string(c.fixture) + " mutation " + std::to_string(how));
      vtest::TempDir dir;
      std::string text = Mutate(Fixture(c.fixture), how);
      vtest::WriteFile(dir.file("in.log"), text);
      ASSERT_TRUE(WriteGzip(dir.file("in.log.gz"), text));
      std::string samples = dir.file("samples");
      std::filesystem::create_directory(samples);
      for (const char* name : {"in.log", "in.log.gz"}) {
        DummyLogFile log;
        log.SetMode(c.mode);
        ASSERT_TRUE(log.bOpen(dir.file(name).c_str(), '/', 1));
        EXPECT_EQ(log.iAutoDetect((samples + "/").c_str(), '/', 100), c.type) << name;
        // The sample is gone again.
        EXPECT_TRUE(std::filesystem::is_empty(samples));
      }
    }
  }
  SetClockForTesting(0);
}

TEST(Detection, TiesGoToTheLowerNumberAndNothingParsedIsMinusOne) {
  vtest::TempDir dir;
  // One NCSA line and one CERFNet line: each parses under its own reader.
  vtest::WriteFile(dir.file("tie.log"),
                   "10.0.0.1 - - [01/Jan/2000:12:00:00 -0500] \"GET /a HTTP/1.0\" 200 1\n"
                   "10.0.0.1 - - [01/Jan/2000:12:00:00 -0500] www \"GET /a HTTP/1.0\" 200 1 x \"r\" \"a\"\n");
  DummyLogFile tie;
  tie.SetMode(1);
  ASSERT_TRUE(tie.bOpen(dir.file("tie.log").c_str(), '/', 1));
  EXPECT_EQ(tie.iAutoDetect((dir.path() + "/").c_str(), '/', 10), 2);

  vtest::WriteFile(dir.file("none.log"), "nothing here\nat all\n");
  DummyLogFile none;
  none.SetMode(1);
  ASSERT_TRUE(none.bOpen(dir.file("none.log").c_str(), '/', 1));
  EXPECT_EQ(none.iAutoDetect((dir.path() + "/").c_str(), '/', 10), -1);
  // Only the two logs are left in the directory.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);
  // A directory that cannot take the sample gives -1.
  EXPECT_EQ(none.iAutoDetect((dir.path() + "/missing/").c_str(), '/', 10), -1);
}

}  // namespace
