// The descriptions and menus of the web filter, read through a language
// store built from the shipped English texts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "install/config.h"
#include "install/vsr.h"
#include "options/posconfig.h"
#include "store/isam.h"
#include "support/install.h"
#include "support/tempdir.h"
#include "util/dates.h"
#include "util/helpers.h"
#include "web/db/webdb.h"
#include "web/db/webfilter.h"
#include "web/options/websettings.h"

namespace {

// Checks how a WebFilter is put into words: as HTML, RTF, a list box and a menu of further
// filters. The suite builds an English language store with mklang in a temporary directory and
// opens it once; tests then fetch many expected phrases from it by number through Vsr. The
// fixture's helpers load a filter from request text and render it with the options in po_ and
// wro_. The locale outlives a single test, so it is saved before each one and put back after.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

class Display : public ::testing::Test {
 protected:
  // mklang must have written the store before bInitVSR opens it; a failed ASSERT leaves the setup
  // at that point.
  static void SetUpTestSuite() {
    lang_ = new vtest::TempDir;
    std::string cmd = Quote(std::string(VISTREL_BINARY_DIR) + "/mklang") + " " + Quote(lang_->path()) + " english" +
                      vtest::LanguageTables();
    cmd += " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    // system() returns a wait status, so the exit code counts only once WIFEXITED says the command
    // ended normally.
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_TRUE(bInitDBSubsystem(16, 32));
    ASSERT_EQ(bInitVSR(1, (lang_->path() + "/").c_str(), "english"), 1);
  }
  // Undoes the setup in reverse; the directory goes last because the store was opened from it.
  static void TearDownTestSuite() {
    ShutdownVSR();
    bShutdownDBSubsystem();
    delete lang_;
  }
  void SetUp() override {
    GetLocale(&saved_);
    std::snprintf(po_.InstallDir, sizeof po_.InstallDir, "%s/", lang_->path().c_str());
    po_.PathSeparator = '/';
    // The same 40 is passed to FixWebTitle where a shortened page is expected, so the two must
    // change together.
    wro_.TitleLength = 40;
  }
  void TearDown() override { SetLocale(&saved_); }

  static std::unique_ptr<WebFilter> Load(const std::string& request) {
    auto f = std::make_unique<WebFilter>();
    CZarnCGI cgi(request.c_str());
    f->CGILoadFilters(cgi);
    return f;
  }
  std::string Html(const WebFilter& f, WebDB* db = nullptr) {
    char out[8000];
    f.Display(out, sizeof out, po_, wro_, db);
    return out;
  }
  std::string Rtf(const WebFilter& f) {
    char out[8000];
    f.DisplayRTF(out, sizeof out, po_, wro_, nullptr);
    return out;
  }
  std::string ListBox(const WebFilter& f, int* n = nullptr) {
    char out[8000];
    int k = f.iDisplayListBox(out, sizeof out, po_, wro_);
    if (n) *n = k;
    return out;
  }
  static std::string Menu(const WebFilter& f, const char* page, int* n = nullptr) {
    char out[8000];
    int k = f.iDisplayAvailableFilters(out, sizeof out, page);
    if (n) *n = k;
    return out;
  }
  // Holds the full markup with its line end, so comparing it with the whole output also shows that
  // no other line was written.
  static std::string Line(const std::string& phrase) { return "        <FONT SIZE=\"+1\">" + phrase + "</FONT><BR>\n"; }
  static std::string Vsr(long id) {
    char b[1000];
    return GetVSR(id, b);
  }

  static vtest::TempDir* lang_;
  VSLocale saved_{};
  ProgramOptions po_;
  WebReportOptions wro_;
};
vtest::TempDir* Display::lang_ = nullptr;

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST_F(Display, AnEmptyFilterDescribesNothingAndOffersBrowsersAndSpiders) {
  WebFilter f;
  int n = -1;
  EXPECT_EQ(Html(f), "");
  EXPECT_EQ(Rtf(f), "");
  EXPECT_EQ(ListBox(f, &n), "");
  EXPECT_EQ(n, 0);
  std::string menu = Menu(f, "host", &n);
  EXPECT_TRUE(Has(menu, "        <OPTION VALUE=\"brow_0\">" + Vsr(63) + "\n"));
  EXPECT_TRUE(Has(menu, "<OPTION VALUE=\"spider_0\">" + Vsr(686)));
  EXPECT_EQ(n, 21);  // all but ad, status and link
}

TEST_F(Display, TextElementsReadAsPhrases) {
  auto f = Load("host_0=gate7&_host_0=0&_hosttype_0=0");
  EXPECT_EQ(Html(*f), Line("Host" + Vsr(86) + " gate7"));
  f = Load("host_0=gate7&_host_0=1&_hosttype_0=0");
  EXPECT_EQ(Html(*f), Line("Hosts other than gate7"));
  f = Load("host_0=gate7&_host_0=0&_hosttype_0=3");
  EXPECT_EQ(Html(*f), Line("Hosts including those containing gate7"));
  // With character set 3 the text comes before the words that qualify it. TearDown puts the saved
  // locale back.
  VSLocale sjis = saved_;
  sjis.CharacterSet = 3;
  SetLocale(&sjis);
  EXPECT_EQ(Html(*f), Line("Hosts gate7 those containing including"));
  int n = 0;
  EXPECT_EQ(ListBox(*f, &n), "           <OPTION VALUE=\"host_0\">Hosts gate7 those containing including\n");
  EXPECT_EQ(n, 1);
}

TEST_F(Display, NumbersAndDatesUseTheirTexts) {
  char hour[1000];
  GetPrintHour(13, hour);
  // Hours in requests count from 1, so 14 stands for hour 13, the value given to GetPrintHour.
  auto f = Load("time_0=14");
  EXPECT_EQ(Html(*f), Line(Vsr(363) + Vsr(86) + " " + hour));
  // A relative range of today: one day, with the label of today.
  f = Load("specialdate_0=2");
  ASSERT_EQ(f->dates->count, 1);
  // Taken from the loaded range and not from the clock, so the expected text fits the day the
  // filter stored.
  long today = f->dates->ranges[0].start;
  char day[1000], date[1000];
  GetPrintDayOfWeek(iGetDayOfWeek(today), day);
  GetPrintDate(today, 0, date, sizeof date, 1);
  EXPECT_EQ(Html(*f), Line(Vsr(115) + Vsr(86) + " " + Vsr(726) + " (" + day + ", " + date + ")"));
  // Values outside the tables read as empty texts.
  f = Load("dow_0=99&duration_0=-5&pageviews_0=500&time_0=-7&status_0=99999999999");
  std::string s = Html(*f);
  EXPECT_TRUE(Has(s, Line(Vsr(191) + Vsr(86) + " ")));
  EXPECT_TRUE(Has(s, Line(Vsr(914) + Vsr(86) + " ")));
  // The extremes a request can send print empty texts, without overflowing
  // on the way (the sanitizer build aborts on a signed overflow).
  for (const char* q : {"time_0=-9223372036854775808", "time_0=9223372036854775807", "time_0=0"}) {
    f = Load(q);
    // time_0=0 would be hour -1, so it prints an empty text just as the two extremes do.
    EXPECT_TRUE(Has(Html(*f), Line(Vsr(363) + Vsr(86) + " "))) << q;
  }
}

TEST_F(Display, BreakdownsHideTheirParentsInTheDescriptionOnly) {
  auto f = Load("brow_0=Mozilla&browbr_0=Mozilla 5&_browbr_0=0&_browbrtype_0=0");
  std::string s = Html(*f);
  EXPECT_TRUE(Has(s, "Mozilla 5"));
  // The < after Mozilla matters: it marks the end of the parent's own line, whereas the
  // breakdown's Mozilla 5 would satisfy a search for Mozilla alone.
  EXPECT_FALSE(Has(s, "Browser: Mozilla<"));
  int n = 0;
  // The list box does the reverse: it lists the parent and neither shows nor counts the breakdown.
  EXPECT_EQ(ListBox(*f, &n), "           <OPTION VALUE=\"brow_0\">Browser" + Vsr(86) + " Mozilla\n");
  EXPECT_EQ(n, 1);
}

TEST_F(Display, AStatusFilterShowsPagesUnshortened) {
  // 66 characters, well over the TitleLength of 40, so any shortening would show.
  std::string page = "/" + std::string(60, 'p') + ".html";
  auto f = Load("status_0=404&page_0=" + page);
  std::string s = Html(*f);
  EXPECT_TRUE(Has(s, Line(Vsr(623) + Vsr(86) + " " + page)));
  char msg[1000];
  GetHTTPErrorMessage(404, msg);
  EXPECT_TRUE(Has(s, Line(Vsr(288) + Vsr(86) + " " + msg)));
  f = Load("page_0=" + page);
  char shortened[1000];
  FixWebTitle(shortened, page.c_str(), 40);
  EXPECT_EQ(Html(*f), Line(Vsr(532) + Vsr(86) + " " + shortened));
}

TEST_F(Display, MenusOfferWhatThePageCanFilter) {
  WebFilter f;
  std::string error = Menu(f, "error");
  for (const char* o : {"status_0", "page_0", "lkey_0"}) EXPECT_TRUE(Has(error, o)) << o;
  for (const char* o : {"cookie_0", "entry_0"}) EXPECT_FALSE(Has(error, o)) << o;
  std::string clicks = Menu(f, "adclk");
  EXPECT_TRUE(Has(clicks, "\"ad_0\""));
  EXPECT_FALSE(Has(clicks, "\"page_0\""));
  auto links = Load("link_0=a&link_1=b&status_0=404");
  // Two links already hold indexes 0 and 1, so the menu offers the next free one, 2.
  EXPECT_TRUE(Has(Menu(*links, "link"), "<OPTION VALUE=\"link_2\">" + Vsr(408) + "\n"));
  auto spiders = Load("brow_0=bot&spider=1");
  EXPECT_FALSE(Has(Menu(*spiders, "host"), "\"brow_"));
  // With spider=1 the browser entry goes, and the spider entry changes from spider_0 to spider_1.
  EXPECT_TRUE(Has(Menu(*spiders, "host"), "\"spider_1\""));
}

TEST_F(Display, EveryTextFromOutsideIsEscaped) {
  // Declared outside the block below, so the database is closed before its directory goes.
  vtest::TempDir data;
  {
    // A page title from the log, an ad name from the settings.
    WebDB db((data.path() + "/").c_str(), 0, 0);
    db.SetTitle("/a.html", 2451545, "<script>x</script>");
    udtAd* ad = AppendEntry(wro_.ads);
    ASSERT_NE(ad, nullptr);
    std::strcpy(ad->name, "<b>Sale</b>");
    std::strcpy(ad->file, "banner.gif");
    wro_.ResolveTitles = 1;
    // The ad is named in the request by its file but described by its name from the settings, so
    // that name needs escaping as much as the request's own texts.
    auto f = Load("page_0=/a.html&ad_0=banner.gif&host_0=%3Cimg%3E&_pathlen=1&path1=%22%3E%3C");
    std::string s = Html(*f, &db);
    EXPECT_FALSE(Has(s, "<script>"));
    EXPECT_FALSE(Has(s, "<b>Sale"));
    EXPECT_FALSE(Has(s, "<img>"));
    EXPECT_TRUE(Has(s, "&quot;&gt;&lt;"));
    EXPECT_TRUE(Has(s, "&lt;script&gt;"));
    EXPECT_TRUE(Has(s, "&lt;b&gt;Sale"));
    EXPECT_TRUE(Has(s, "&lt;img&gt;"));
    int n = 0;
    std::string box = ListBox(*f, &n);
    EXPECT_FALSE(Has(box, "<b>Sale"));
    EXPECT_FALSE(Has(box, "<img>"));
  }
  // Decodes to {\b}. Braces and backslashes are RTF syntax, so each must come out with a backslash
  // before it.
  auto f = Load("host_0=%7B%5Cb%7D");
  std::string r = Rtf(*f);
  EXPECT_EQ(r, "\\pard\\plain \\s1\\qc \\b\\fs32 {Host" + Vsr(86) + " \\{\\\\b\\} \\par }\n");
}

TEST_F(Display, LongDescriptionsStopAtALineEnd) {
  std::string req;
  for (int i = 0; i < 200; ++i) req += "host_" + std::to_string(i) + "=h" + std::to_string(i) + "&";
  auto f = Load(req);
  ASSERT_GT(f->host->count, 50);
  char small[300];
  f->Display(small, sizeof small, po_, wro_, nullptr);
  std::string s = small;
  // back() on an empty string is undefined, so an empty result has to end the test here.
  ASSERT_FALSE(s.empty());
  // A final newline shows that the cut fell between whole lines and not inside a tag.
  EXPECT_EQ(s.back(), '\n');
  EXPECT_LT(s.size(), sizeof small);
}

}  // namespace
