// The FTP filter: loading from a request, the tests of sessions and
// downloads, the id tables it asks for, its travel in links and forms, and
// its descriptions and menus (read through a small language store).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cgi/cgi.h"
#include "ftp/ftpfilter.h"
#include "install/langids.h"
#include "install/vsr.h"
#include "support/langstore.h"
#include "util/dates.h"

namespace {

// Builds a filter the way a page does, from the text of a query string. The request object is
// destroyed on return, so whatever a test later reads from the filter has to be held by the filter
// itself.
std::unique_ptr<FTPFilter> Load(const std::string& request) {
  auto f = std::make_unique<FTPFilter>();
  CZarnCGI cgi(request.c_str());
  f->CGILoadFilters(cgi);
  return f;
}

// The buffer is exactly as long as the size passed on, so the tests can probe small limits.
// Returning through c_str() cuts the string at the terminator and drops the zero fill behind it.
std::string Encoded(const FTPFilter& f, size_t size = 16000) {
  std::string out(size, '\0');
  f.Encode(out.data(), size);
  return out.c_str();
}

std::string Posted(const FTPFilter& f, size_t size = 16000) {
  std::string out(size, '\0');
  f.EncodePost(out.data(), size);
  return out.c_str();
}

// The numeric fields not set below stay 0 and the texts stay empty after the memset. The first
// download is at 13:00:00, which the hour element calls 14.
DBFTPSession Session() {
  DBFTPSession s;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.SessionID = 7;
  s.Downloads = 2;
  s.FirstDownloadDate = 2451545;
  s.FirstDownloadTime = 13 * 3600;
  s.FirstDownloadDOW = 7;
  s.Duration = 3;
  std::strcpy(s.Host, "gate7.example.net");
  std::strcpy(s.User, "anonymous");
  std::strcpy(s.Domain, "net");
  return s;
}

// Date, time and weekday all differ from those in Session(), so a case can tell which record a
// filter element looked at. Aborted stays 0 from the memset, and 1800 seconds is 00:30.
DBFTPDownload Download() {
  DBFTPDownload d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.SessionID = 7;
  d.Date = 2451546;
  d.Time = 1800;
  d.DayOfWeek = 1;
  std::strcpy(d.File, "/pub/Tools/a.tar.gz");
  std::strcpy(d.Directory, "/pub/Tools");
  return d;
}

// The mask starts with every switch on, so the zero sum proves that bGetIDMask turns off what it
// does not need instead of leaving old values standing.
TEST(FTPFilter, AnEmptyFilterPassesEverythingAndTravelsAsNothing) {
  FTPFilter f;
  DBFTPSession s = Session();
  DBFTPDownload d = Download();
  EXPECT_TRUE(f.bMatchSession(&s));
  EXPECT_TRUE(f.bMatchDownload(&d, &s));
  FTPIDMask m;
  m.AllOn();
  EXPECT_FALSE(f.bGetIDMask(&m));
  EXPECT_EQ(m.Host + m.User + m.File + m.Domain + m.Directory, 0);
  EXPECT_FALSE(f.bHasDownloadLevelFilter());
  EXPECT_EQ(Encoded(f), "");
  EXPECT_EQ(Posted(f), "");
  EXPECT_EQ(f.loaded, 0);
}

TEST(FTPFilter, AbortedAndSessionRestrictDownloadsOnly) {
  auto f = Load("aborted=1");
  EXPECT_EQ(Encoded(*f), "&aborted=1");
  EXPECT_EQ(Posted(*f), "<INPUT TYPE=\"HIDDEN\" NAME=\"aborted\" VALUE=\"1\">\n");
  DBFTPSession s = Session();
  DBFTPDownload d = Download();
  EXPECT_TRUE(f->bMatchSession(&s));
  EXPECT_FALSE(f->bMatchDownload(&d, &s));
  d.Aborted = 1;
  EXPECT_TRUE(f->bMatchDownload(&d, &s));
  EXPECT_TRUE(f->bHasDownloadLevelFilter());

  // The request names aborted first, but the encoded text puts session first: the order comes from
  // the filter, not from the request.
  f = Load("aborted=1&session=7");
  EXPECT_EQ(Encoded(*f), "&session=7&aborted=1");
  // The session travels in links only.
  EXPECT_EQ(Posted(*f).find("session"), std::string::npos);
  EXPECT_TRUE(f->bMatchDownload(&d, &s));
  // Only the session id changes here and Aborted is still 1, so the refusal can come from nothing
  // but the session test.
  d.SessionID = 8;
  EXPECT_FALSE(f->bMatchDownload(&d, &s));
  EXPECT_TRUE(f->bMatchSession(&s));
}

TEST(FTPFilter, ElementsTestTheirFields) {
  DBFTPSession s = Session();
  DBFTPDownload d = Download();
  // Each text element takes three parameters: the text, a flag that is 1 to exclude, and the way
  // to compare, where 0 is the whole text, 1 its start, 2 its end and 3 any part. Host, user,
  // domain and duration are judged on the session, so a mismatch there refuses its downloads too,
  // while file and directory refuse the download alone. Both ends of a date or time range count as
  // inside: 1800 to 1800 still accepts a download at 1800. Hours count from 1, so 13 * 3600
  // seconds matches 14.
  struct Case {
    const char* request;
    bool session, download;
  } cases[] = {
      {"dir_0=/pub/Tools&_dir_0=0&_dirtype_0=0", true, true},
      {"dir_0=/pub/tools&_dir_0=0&_dirtype_0=0", true, false},  // case counts
      {"file_0=.tar.gz&_file_0=0&_filetype_0=2", true, true},
      {"file_0=.zip&_file_0=0&_filetype_0=2", true, false},
      {"host_0=gate7&_host_0=0&_hosttype_0=1", true, true},
      {"host_0=Gate7&_host_0=0&_hosttype_0=1", false, false},
      {"user_0=anonymous&_user_0=1&_usertype_0=0", false, false},
      {"dom_0=net&_dom_0=0&_domtype_0=0", true, true},
      {"duration_0=3", true, true},
      {"duration_0=4", false, false},
      // The session is tested on its first download, a download on its own fields.
      {"dow_0=7", true, false},
      {"dow_0=1", false, true},
      {"time_0=14", true, false},
      {"time_0=1", false, true},
      {"startdate_0=2451546&enddate_0=2451546", false, true},
      {"startdate_0=2451540&enddate_0=2451545", true, false},
      {"starttime_0=1800&endtime_0=1800", false, true},
  };
  for (const Case& c : cases) {
    auto f = Load(c.request);
    EXPECT_EQ(f->bMatchSession(&s) != 0, c.session) << c.request;
    EXPECT_EQ(f->bMatchDownload(&d, &s) != 0, c.download) << c.request;
    EXPECT_EQ(f->loaded, 1);
  }
  // The hour element: 00:30 is hour 1, 01:00 is not.
  auto f = Load("time_0=1");
  d.Time = 3600;
  EXPECT_FALSE(f->bMatchDownload(&d, &s));
}

// Records carry ids, and resolving fills in only the names whose switch is on. A switch missing
// here would leave an element comparing against a text that was never looked up.
TEST(FTPFilter, TheMaskNamesTheTextsTheElementsCompare) {
  struct Case {
    const char* request;
    int host, user, file, domain, directory;
  } cases[] = {
      {"host_0=a&_host_0=0&_hosttype_0=0", 1, 0, 0, 0, 0}, {"user_0=a&_user_0=0&_usertype_0=0", 0, 1, 0, 0, 0},
      {"file_0=a&_file_0=0&_filetype_0=0", 0, 0, 1, 0, 0}, {"dom_0=a&_dom_0=0&_domtype_0=0", 0, 0, 0, 1, 0},
      {"dir_0=a&_dir_0=0&_dirtype_0=0", 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    auto f = Load(c.request);
    FTPIDMask m;
    EXPECT_TRUE(f->bGetIDMask(&m)) << c.request;
    EXPECT_EQ(m.Host, c.host);
    EXPECT_EQ(m.User, c.user);
    EXPECT_EQ(m.File, c.file);
    EXPECT_EQ(m.Domain, c.domain);
    EXPECT_EQ(m.Directory, c.directory);
  }
  // These parameters compare numbers held in the records themselves, so no name has to be looked
  // up and the result is false.
  auto f = Load("dow_0=1&duration_0=2&startdate_0=1&enddate_0=2&aborted=1&session=3");
  FTPIDMask m;
  EXPECT_FALSE(f->bGetIDMask(&m));
}

TEST(FTPFilter, LinksDecodeBackToTheSameFilter) {
  // Holds the characters that have a meaning in a query string or in HTML. The literal %41 must
  // come back as those three characters and not as the letter A, which works only if the percent
  // sign is itself encoded.
  std::string odd = "a&b=c d%41+\"<x>'?#";
  std::string request = "startdate_0=2451545&enddate_0=2451550&dow_0=2&time_0=3&duration_0=4&session=9&aborted=1"
                        "&host_0=" + std::string("h%26x") + "&_host_0=1&_hosttype_0=3"
                        "&dir_0=%2Fpub&_dir_0=0&_dirtype_0=1&user_0=u&_user_0=0&_usertype_0=0"
                        "&dom_0=org&_dom_0=0&_domtype_0=0&file_0=f%20g&_file_0=0&_filetype_0=2";
  auto f = Load(request);
  // The odd text is put straight into the element list, replacing the loaded user, so that its
  // first trip through encoding and decoding is the one under test.
  f->user->Clear();
  f->user->Add(odd.c_str(), 0, 3);
  std::string once = Encoded(*f);
  ASSERT_EQ(once[0], '&');
  // Order: dates, times, dow, time, duration, session, aborted, host, dir, user, dom, file.
  EXPECT_LT(once.find("startdate_0"), once.find("dow_0"));
  EXPECT_LT(once.find("duration_0"), once.find("session="));
  EXPECT_LT(once.find("session="), once.find("aborted="));
  EXPECT_LT(once.find("aborted="), once.find("host_0"));
  EXPECT_LT(once.find("host_0"), once.find("dir_0"));
  EXPECT_LT(once.find("user_0"), once.find("dom_0"));
  EXPECT_LT(once.find("dom_0"), once.find("file_0"));
  // Encoded text begins with an ampersand so it can be appended to a link; substr(1) drops it to
  // give a plain request.
  auto g = Load(once.substr(1));
  ASSERT_EQ(g->user->count, 1);
  EXPECT_EQ(std::string(g->user->elements[0].text), odd);
  EXPECT_EQ(std::string(g->host->elements[0].text), "h&x");
  EXPECT_EQ(std::string(g->file->elements[0].text), "f g");
  EXPECT_EQ(g->session, 9);
  EXPECT_EQ(g->aborted, 1);
  // Comparing the second encoding with the first also covers the exclude flags, comparison types,
  // dates and times that are not checked one by one above.
  EXPECT_EQ(Encoded(*g), once);
  // A buffer too small for the whole text ends at a parameter boundary.
  for (size_t size : {1u, 2u, 20u, 41u, 77u}) {
    // The terminator needs a byte too: a parameter such as &startdate_0=2451545 has 20 characters
    // and does not fit in 20 bytes. The cut text must be a prefix of the full one, and the next
    // character of the full text must start another parameter.
    std::string cut = Encoded(*f, size);
    EXPECT_LT(cut.size(), size);
    EXPECT_EQ(once.compare(0, cut.size(), cut), 0);
    if (!cut.empty()) EXPECT_TRUE(once.size() == cut.size() || once[cut.size()] == '&') << cut;
  }
  // In forms each parameter is a line of its own, so a cut text must end in a newline. The fixed
  // part of a hidden input line alone takes 39 characters, hence a size of 30 leaves nothing.
  for (size_t size : {1u, 30u, 100u}) {
    std::string posted = Posted(*f);
    std::string cut = Posted(*f, size);
    EXPECT_LT(cut.size(), size);
    EXPECT_EQ(posted.compare(0, cut.size(), cut), 0);
    if (!cut.empty()) EXPECT_EQ(cut.back(), '\n');
  }
}

TEST(FTPFilter, CloneAndClear) {
  auto f = Load("aborted=2&session=5&file_0=x&_file_0=0&_filetype_0=0&dow_0=3");
  FTPFilter g;
  g.Clone(*f);
  EXPECT_EQ(g.loaded, 1);
  EXPECT_EQ(g.aborted, 2);
  EXPECT_EQ(g.session, 5);
  EXPECT_EQ(Encoded(g), Encoded(*f));
  g.Clear();
  EXPECT_EQ(Encoded(g), "");
  EXPECT_EQ(g.loaded, 0);
  EXPECT_EQ(g.aborted, 0);
  EXPECT_EQ(g.session, 0);
  // Loading starts afresh.
  CZarnCGI cgi("dow_0=4");
  // The filter still holds aborted, session, a file and weekday 3 at this point. Getting back only
  // dow_0=4 shows that loading clears the earlier contents first.
  f->CGILoadFilters(cgi);
  EXPECT_EQ(Encoded(*f), "&dow_0=4");
}

// Supplies the language texts that the descriptions and menus look up by number. The store is a
// member, so it lasts as long as the test that reads through it.
class Display : public ::testing::Test {
 protected:
  Display()
      : lang_({{kTextLabelJoin, ":"}, {115, "Date"}, {120, "Dates"}, {137, "Dir"}, {135, "Dirs"}, {353, "Host"},
               {357, "Hosts"}, {758, "User"}, {759, "Users"}, {185, "Domain"}, {186, "Domains"},
               {844, "File"}, {846, "Files"}, {191, "Day"}, {363, "Hour"}, {655, "Length"}, {720, "Time"},
               {463, "other than"}, {707, "starting with"}, {236, "ending with"}, {90, "containing"},
               {715, "including"}, {716, "excluding"}}) {}
  void SetUp() override {
    // Checked in SetUp and not in the constructor, because a fatal gtest assertion returns from
    // its function and cannot be used in a constructor.
    ASSERT_TRUE(lang_.ok());
    VSLocale l{1, 1, 1, 1};
    SetLocale(&l);
  }
  std::string Html(const FTPFilter& f, size_t size = 6000) {
    std::string out(size, '\0');
    f.Display(out.data(), size, nullptr);
    return out.c_str();
  }
  std::string Rtf(const FTPFilter& f) {
    std::string out(6000, '\0');
    f.DisplayRTF(out.data(), out.size(), nullptr);
    return out.c_str();
  }
  vtest::LangStore lang_;
};

// The elements are added as file, host, directory but must be shown as host, directory, file.
TEST_F(Display, LinesComeInTheirOrderWithTextsEscaped) {
  FTPFilter f;
  f.file->Add("<b>&x", 0, 0);
  f.host->Add("h{1}\\", 1, 3);
  f.dir->Add("/pub", 0, 1);
  f.aborted = 1;
  f.session = 4;
  std::string html = Html(f);
  // A single included element compared as a whole text gets the short form with the singular
  // label; the others get the plural label and words for the flag and the comparison.
  EXPECT_NE(html.find("File: &lt;b&gt;&amp;x"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_LT(html.find("Hosts excluding containing"), html.find("Dirs including starting with /pub"));
  EXPECT_LT(html.find("/pub"), html.find("File:"));
  EXPECT_EQ(html.find("aborted"), std::string::npos);
  EXPECT_EQ(html.substr(0, 24), "        <FONT SIZE=\"+1\">");
  std::string rtf = Rtf(f);
  // RTF escapes braces and backslashes, while the angle brackets and ampersand of the file name
  // pass through unchanged. HTML does the reverse.
  EXPECT_NE(rtf.find("h\\{1\\}\\\\"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\plain \\s1\\qc \\b\\fs32 {File: <b>&x \\par }\n"), std::string::npos) << rtf;
  // A buffer smaller than the text ends at a line end.
  std::string all = Html(f);
  std::string cut = Html(f, all.size() - 3);
  EXPECT_EQ(all.compare(0, cut.size(), cut), 0);
  EXPECT_EQ(cut.back(), '\n');
}

TEST_F(Display, MenusListTheValuesAndTheElements) {
  FTPFilter f;
  char out[8000];
  // The array is uninitialised, so the empty result below also requires a terminator to be written
  // when there are no elements.
  EXPECT_EQ(f.iDisplayListBox(out, sizeof out, nullptr), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(f.iDisplayAvailableFilters(out, sizeof out), 9);
  std::string avail = out;
  EXPECT_EQ(avail.substr(0, avail.find('\n') + 1), "        <OPTION VALUE=\"date_0\">Date\n");
  EXPECT_NE(avail.find("<OPTION VALUE=\"duration_0\">Length\n"), std::string::npos);
  f.user->Add("u<", 0, 0);
  f.host->Add("h", 0, 0);
  f.host->Add("i", 0, 0);
  f.time->Add(1);
  EXPECT_EQ(f.iDisplayListBox(out, sizeof out, nullptr), 4);
  std::string box = out;
  EXPECT_EQ(box.find("           <OPTION VALUE=\"host_0\">Host: h\n"), 0u) << box;
  EXPECT_NE(box.find("<OPTION VALUE=\"host_1\">Host: i\n"), std::string::npos);
  EXPECT_NE(box.find("<OPTION VALUE=\"user_0\">User: u&lt;\n"), std::string::npos);
  EXPECT_LT(box.find("time_0"), box.find("user_0"));
  // The count stays at 9 because a kind already in use is still offered under its next free index:
  // after host_0 and host_1 comes host_2.
  EXPECT_EQ(f.iDisplayAvailableFilters(out, sizeof out), 9);
  EXPECT_NE(std::string(out).find("\"host_2\""), std::string::npos);
  // A small buffer: what is counted is what was written.
  EXPECT_EQ(f.iDisplayListBox(out, 10, nullptr), 4);
  EXPECT_LT(std::strlen(out), 10u);
}

}  // namespace
