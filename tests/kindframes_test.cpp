// The frame pages of every traffic kind (the frameset, the top frame from
// the installation's template, the period list and a period's page), one
// suite run over the web, proxy and FTP reports. Each kind names its page
// writers, the report it compares with its golden files and the switches
// of a small menu; what the kinds write alike is checked alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ftp/ftpframes.h"
#include "ftp/ftpsettings.h"
#include "install/archive.h"
#include "install/domains.h"
#include "install/reports.h"
#include "proxy/proxyframes.h"
#include "proxy/proxysettings.h"
#include "support/framestest.h"
#include "support/kindname.h"
#include "web/options/webframes.h"
#include "web/options/websettings.h"

namespace {

// One row of arguments for VSDBReports::AddReport, held as plain constants so that a kind can list
// its custom reports in a constexpr array.
struct CustomReport {
  const char* name;
  const char* title;
  int type;
};
// One row for VSDBArchive::AddReport. The type decides whether the copy appears in the menu: the
// menu test expects no archive entry for a lone copy of type 1, and one once a copy of type 3 is
// added.
struct ArchivedCopy {
  const char* name;
  const char* date;
  const char* title;
  int type;
};

// A set of compile-time traits, never instantiated. KindFrames and the tests reach these members
// by name through the template parameter, so the structs for the other kinds must declare the same
// names with compatible types, or the suite will not compile.
struct WebFrames {
  using Settings = WebReportOptions;
  static constexpr const char* kName = "Web";
  static constexpr const char* kGoldenDir = "webframes";
  // The address is taken with auto, so each kind keeps its writer's own signature. The calls in
  // KindFrames fix the argument order that the writers must share.
  static constexpr auto Index = &CreateWebIndexHTML;
  static constexpr auto Top = &CreateWebReportTopHTML;
  static constexpr auto Months = &CreateWebNoFramesMonthHTML;
  static constexpr auto Period = &CreateWebNoFramesHTML;

  // The golden report: switches on for Ad (but no ads: not offered),
  // Department (with one department), Browser, Page, Traffic, Visit.
  static void GoldenSwitches(Settings& s) {
    WebReportMask& m = s.ReportMask;
    m.Ad = m.Department = m.Browser = m.Page = m.Traffic = m.Visit = 1;
    AppendEntry(s.depart);
  }
  static constexpr const char* kGoldenPeriods[] = {"200103", "200104", "Full"};
  // The ampersand, the angle brackets and the space in a report name are deliberate: they take
  // characters that are special in HTML or in links through the golden comparison.
  static constexpr CustomReport kGoldenCustom[] = {{"sales", "Sales & <Returns>", 1},
                                                   {"big spenders", "Big Spenders", 1}};
  static constexpr ArchivedCopy kGoldenArchive[] = {{"shop-1", "2001-01-31", "January", 1},
                                                    {"shop-2", "2001-02-28", "February", 2}};
  // Passed to the frameset writer only; the golden top frame is always written with 0. The value
  // has to agree with the file named in kGoldenIndex.
  static constexpr int kGoldenUpdating = 0;
  static constexpr const char* kGoldenPeriod = "200103";
  static constexpr const char* kGoldenIndex = "index.html";
  static constexpr const char* kGoldenPeriodPage = "noframes-200103.html";

  static void MenuSwitches(Settings& s) {
    WebReportMask& m = s.ReportMask;
    m.Browser = m.Page = m.Traffic = m.Visit = 1;
  }
  // Must equal the text of OfferedPages exactly, including the space after the last name. Four
  // switches give five names, because executive.html is offered without a switch.
  static constexpr const char* kMenu = "browser.html executive.html page.html traffic.html visit.html ";
};

struct ProxyFrames {
  using Settings = ProxyReportOptions;
  static constexpr const char* kName = "Proxy";
  static constexpr const char* kGoldenDir = "proxyframes";
  static constexpr auto Index = &CreateProxyIndexHTML;
  static constexpr auto Top = &CreateProxyReportTopHTML;
  static constexpr auto Months = &CreateProxyNoFramesMonthHTML;
  static constexpr auto Period = &CreateProxyNoFramesHTML;

  // Every switch on, one department: the whole menu in its order.
  static void GoldenSwitches(Settings& s) {
    s.ReportMask.AllOn();
    AppendEntry(s.depart);
  }
  static constexpr const char* kGoldenPeriods[] = {"200103", "200104", "Full"};
  static constexpr CustomReport kGoldenCustom[] = {{"staff", "Staff & <Guests>", 2}};
  static constexpr ArchivedCopy kGoldenArchive[] = {{"shop-1", "2001-01-31", "January", 1},
                                                    {"shop-2", "2001-02-28", "February", 2}};
  static constexpr int kGoldenUpdating = 0;
  static constexpr const char* kGoldenPeriod = "200104";
  static constexpr const char* kGoldenIndex = "index.html";
  static constexpr const char* kGoldenPeriodPage = "noframes-200104.html";

  // The departments' summary is switched on but there are none: not offered.
  static void MenuSwitches(Settings& s) {
    ProxyReportMask& m = s.ReportMask;
    m.Exit = m.Entry = m.Site = m.Department = 1;
  }
  // Four switches are on, yet only three pages join executive.html: Exit gives ending.html, Entry
  // gives starting.html, and Department adds nothing while the department list is empty.
  static constexpr const char* kMenu = "ending.html executive.html site.html starting.html ";
};

struct FTPFrames {
  using Settings = FTPReportOptions;
  static constexpr const char* kName = "FTP";
  static constexpr const char* kGoldenDir = "ftpframes";
  static constexpr auto Index = &CreateFTPIndexHTML;
  static constexpr auto Top = &CreateFTPReportTopHTML;
  static constexpr auto Months = &CreateFTPNoFramesMonthHTML;
  static constexpr auto Period = &CreateFTPNoFramesHTML;

  static void GoldenSwitches(Settings& s) { s.ReportMask.AllOn(); }
  static constexpr const char* kGoldenPeriods[] = {"200103", "Full"};
  static constexpr CustomReport kGoldenCustom[] = {{"mirrors", "Mirror <sites>", 3}};
  static constexpr ArchivedCopy kGoldenArchive[] = {{"shop-2", "2001-02-28", "February", 3}};
  // This kind covers the frameset as written during an update, hence its different golden file for
  // the index.
  static constexpr int kGoldenUpdating = 1;
  static constexpr const char* kGoldenPeriod = "Full";
  static constexpr const char* kGoldenIndex = "index-updating.html";
  static constexpr const char* kGoldenPeriodPage = "noframes-Full.html";

  static void MenuSwitches(Settings& s) {
    FTPReportMask& m = s.ReportMask;
    m.File = m.FileDelivery = m.ServerPerformance = m.Session = 1;
  }
  static constexpr const char* kMenu = "executive.html file.html filedeliv.html serverperf.html session.html ";
};

// Binds one kind's writers to the options, settings and directory of the base fixture. The base
// depends on the template parameter, so its members are found only through this->, here and in the
// tests.
template <class Kind>
class KindFrames : public vtest::FramesTest<typename Kind::Settings> {
 protected:
  KindFrames() : vtest::FramesTest<typename Kind::Settings>(Kind::kGoldenDir) {}

  // Returns the writer's own result, which the tests expect to be 1, or 0 when the page's
  // directory does not exist. The temporary path from Out lives until the call ends, so passing
  // its c_str() is valid.
  int Index(const char* name, VSDBCategoryResult* periods, int updating) {
    return Kind::Index(this->Out(name).c_str(), &this->options_, &this->settings_, periods, updating);
  }
  int Top(const char* name, VSDBCategoryResult* periods, VSDBReports* custom, VSDBArchive* archive, int update) {
    return Kind::Top(this->Out(name).c_str(), &this->options_, &this->settings_, periods, custom, archive, update);
  }
  int Months(const char* name, VSDBCategoryResult* periods) {
    return Kind::Months(this->Out(name).c_str(), &this->options_, &this->settings_, periods);
  }
  int Period(const char* name, const char* period, VSDBCategoryResult* periods, VSDBReports* custom,
             VSDBArchive* archive) {
    return Kind::Period(this->Out(name).c_str(), period, &this->options_, &this->settings_, periods, custom, archive);
  }
  // The page names the top frame offers, in order.
  std::string Menu(VSDBCategoryResult* periods, VSDBArchive* archive, int update = 0) {
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string. Each call replaces top.html, so a later Read sees the page
    // of the latest call.
    EXPECT_EQ(Top("top.html", periods, nullptr, archive, update), 1);
    return vtest::OfferedPages(this->dir_.read("top.html"));
  }
  std::string Read(const char* name) { return this->dir_.read(name); }
};


using Kinds = ::testing::Types<WebFrames, ProxyFrames, FTPFrames>;
// Each test below runs once per listed kind, so a new kind needs only its traits struct, its
// golden files and an entry in Kinds.
TYPED_TEST_SUITE(KindFrames, Kinds, vtest::KindName);

TYPED_TEST(KindFrames, PagesOfAReportWithDataMatchTheGoldenFiles) {
  using K = TypeParam;
  K::GoldenSwitches(this->settings_);
  VSDBCategoryResult periods(this->Out("cats").c_str(), 3);
  // A failed Add ends the test here, because pages written from an incomplete period list would
  // only produce misleading golden differences.
  for (const char* p : K::kGoldenPeriods) ASSERT_EQ(periods.Add(p), 0) << p;
  VSDBReports custom(this->dir_.dir().c_str(), 0, 1);
  for (const CustomReport& r : K::kGoldenCustom) ASSERT_EQ(custom.AddReport(r.name, r.title, r.type), 0) << r.name;
  VSDBArchive archive(this->dir_.dir().c_str(), 0);
  for (const ArchivedCopy& c : K::kGoldenArchive)
    ASSERT_EQ(archive.AddReport(c.name, c.date, c.title, c.type), 0) << c.name;

  EXPECT_EQ(this->Index("index.html", &periods, K::kGoldenUpdating), 1);
  // Written as rpttop.out because rpttop.html in the same directory is the template that Top
  // reads; using that name would overwrite the input.
  EXPECT_EQ(this->Top("rpttop.out", &periods, &custom, &archive, 0), 1);
  EXPECT_EQ(this->Months("noframes.html", &periods), 1);
  EXPECT_EQ(this->Period("period.html", K::kGoldenPeriod, &periods, &custom, &archive), 1);

  this->ExpectGolden("index.html", K::kGoldenIndex);
  this->ExpectGolden("rpttop.out", "rpttop.html");
  this->ExpectGolden("noframes.html", "noframes.html");
  this->ExpectGolden("period.html", K::kGoldenPeriodPage);
}

TYPED_TEST(KindFrames, MenuFollowsTheSwitchesAndTheData) {
  using K = TypeParam;
  VSDBCategoryResult withData(this->Out("cats").c_str(), 3);
  for (const char* p : {"200103", "Full"}) ASSERT_EQ(withData.Add(p), 0) << p;
  // A set holding only "Full" has no dated period. The checks below expect it to give the same
  // menu as no set at all, whatever the switches say.
  VSDBCategoryResult onlyFull(this->Out("full").c_str(), 3);
  ASSERT_EQ(onlyFull.Add("Full"), 0);
  // Archived copies of type 1 are not offered.
  VSDBArchive archive(this->dir_.dir().c_str(), 0);
  ASSERT_EQ(archive.AddReport("shop-1", "2001-01-31", "January", 1), 0);

  K::MenuSwitches(this->settings_);
  EXPECT_EQ(this->Menu(&withData, &archive), K::kMenu);
  EXPECT_EQ(this->Menu(&onlyFull, &archive), "executive.html ");
  EXPECT_EQ(this->Menu(nullptr, &archive), "executive.html ");
  ASSERT_EQ(archive.AddReport("shop-2", "2001-02-28", "February", 3), 0);
  // The archive entry depends on the copies alone: it appears after executive.html even though no
  // dated period exists.
  EXPECT_EQ(this->Menu(&onlyFull, &archive), "executive.html -archive- ");
  // An update leaves the menu as it was. This call must stay the last one before the Read below,
  // which looks for its update flag in top.html.
  EXPECT_EQ(this->Menu(&withData, nullptr, 1), K::kMenu);
  EXPECT_NE(this->Read("top.html").find("    var bUpdate = 1;\n"), std::string::npos);
}

TYPED_TEST(KindFrames, BodyFrameWhileUpdating) {
  // During an update the body frame must load the status page from the CGI program instead of the
  // executive summary.
  EXPECT_EQ(this->Index("index.html", nullptr, 1), 1);
  std::string page = this->Read("index.html");
  EXPECT_NE(page.find("SRC=\"/cgi-bin/vs/shop/vscgi.cgi?base=status\" NAME=\"rptBody\">\n"), std::string::npos);
  EXPECT_EQ(page.find("Full/executive.html"), std::string::npos);
  // A period set without "Full" still lists "Full" first, and only once.
  VSDBCategoryResult periods(this->Out("cats").c_str(), 3);
  ASSERT_EQ(periods.Add("200104"), 0);
  EXPECT_EQ(this->Months("months.html", &periods), 1);
  std::string months = this->Read("months.html");
  EXPECT_NE(months.find("<LI><A HREF=\"Full/noframes.html\">All Dates</A>\n"
                        "            <LI><A HREF=\"200104/noframes.html\">April 2001</A>\n"),
            std::string::npos);
  // First and last position are equal only if the link occurs once. Were it absent, both would be
  // npos and also equal, so the check above has to prove that it is there.
  EXPECT_EQ(months.find("Full/noframes.html"), months.rfind("Full/noframes.html"));
}

// A marker counts only at the very start of a line and in capitals; it then takes the whole line
// with it. So "#FOOTER# x" vanishes, while "#lower#", "#" and "##" are copied. With no periods,
// #PERIODS# still yields the "Full" option.
TYPED_TEST(KindFrames, TemplateMarkers) {
  struct Case {
    const char* name;
    const char* templ;
    const char* page;
  } cases[] = {
      {"marker with text after it is replaced whole", "a\n#CONFIG# and more\nb\n",
       "a\n    var sExt = \"cgi\";\n    var sHTMLUrl = \"/reports/shop/\";\n"
       "    var sCGIUrl = \"/cgi-bin/vs/shop/\";\n    var bUpdate = 0;\nb\n"},
      {"marker after other text is copied", "  #REPORTS#\nx#PERIODS#\n", "  #REPORTS#\nx#PERIODS#\n"},
      {"unhandled markers are dropped", "a\n#ORDER#\n#FOOTER# x\n#lower#\n#\n##\nb\n", "a\n#lower#\n#\n##\nb\n"},
      {"last line without a line end is kept", "a\n</HTML>", "a\n</HTML>\n"},
      {"CR LF template lines keep their CR", "a\r\n#PERIODS#\r\n",
       "a\r\n                        <OPTION VALUE=\"Full\" SELECTED>All Dates\n"},
      {"empty template", "", ""},
  };
  for (const Case& c : cases) {
    // Replaces the template before every call, so the cases do not depend on each other. The empty
    // template must still return 1 and leave an empty page.
    this->dir_.write("rpttop.html", c.templ);
    EXPECT_EQ(this->Top("top.html", nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(this->Read("top.html"), c.page) << c.name;
  }
}

TYPED_TEST(KindFrames, TemplateWithoutPeriodsAndWithIndentedMarker) {
  // One space before the marker is enough to have the line copied as text; only the second
  // #REPORTS# is replaced. With no periods and no switches set, that gives the executive summary
  // alone, preselected.
  this->dir_.write("rpttop.html", "<SELECT>\n #REPORTS#\n#REPORTS#\n</SELECT>\n");
  EXPECT_EQ(this->Top("top.html", nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(this->Read("top.html"),
            "<SELECT>\n #REPORTS#\n"
            "                        <OPTION VALUE=\"executive.html\" SELECTED>Executive Summary\n</SELECT>\n");
}

TYPED_TEST(KindFrames, ConfiguredTextsCannotBreakOutOfThePage) {
  // The quote would end the script string that holds the extension and let the rest run as code.
  // The template is cut down to #CONFIG#, so the page holds nothing but these script lines.
  std::snprintf(this->options_.CGIExt, sizeof this->options_.CGIExt, "x\";a()//");
  std::snprintf(this->settings_.Paths.HTMLURL, sizeof this->settings_.Paths.HTMLURL, "/r/</SCRIPT>");
  this->dir_.write("rpttop.html", "#CONFIG#\n");
  EXPECT_EQ(this->Top("top.html", nullptr, nullptr, nullptr, 0), 1);
  std::string top = this->Read("top.html");
  // Searches for the bare quote and what follows it, so merely putting a backslash before the
  // quote would fail too.
  EXPECT_EQ(top.find("\";a()"), std::string::npos);
  // A browser ends a script at its closing tag even inside a string literal, so escaping quotes
  // alone would not be enough for the URL.
  EXPECT_EQ(top.find("</SCRIPT>"), std::string::npos);

  std::snprintf(this->settings_.Organization, sizeof this->settings_.Organization, "</TITLE><SCRIPT>x()</SCRIPT>");
  EXPECT_EQ(this->Index("index.html", nullptr, 0), 1);
  std::string index = this->Read("index.html");
  EXPECT_EQ(index.find("<SCRIPT>x()"), std::string::npos);
  // Requires the escaped name in the title; the check before it would also pass if the name were
  // simply left out.
  EXPECT_NE(index.find("<TITLE>Report: &lt;/TITLE&gt;&lt;SCRIPT&gt;x()&lt;/SCRIPT&gt;</TITLE>"), std::string::npos);
}

TYPED_TEST(KindFrames, MissingTemplateOrUnwritableFileWritesNothing) {
  // Without a template, Top still returns 1 but must leave an existing page untouched. An output
  // file that cannot be created is different: Index returns 0 and does not create the missing
  // directory's page.
  std::remove(this->Out("rpttop.html").c_str());
  this->dir_.write("top.html", "old page");
  EXPECT_EQ(this->Top("top.html", nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(this->Read("top.html"), "old page");
  EXPECT_EQ(this->Index("missing/index.html", nullptr, 0), 0);
  EXPECT_FALSE(this->dir_.exists("missing/index.html"));
}

}  // namespace
