#include "web/options/webhandler.h"

#include <cstring>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "install/archive.h"
#include "install/config.h"
#include "install/langids.h"
#include "install/reportkinds.h"
#include "options/optionkind.h"
#include "options/optionpages.h"
#include "options/pages.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "web/db/webdb.h"
#include "web/options/webdescription.h"
#include "web/options/webframes.h"
#include "web/options/webpages.h"
#include "web/options/websettings.h"

namespace {

struct WebKind;
using WebOptionsCall = KindOptions<WebKind>;

// What makes the options of web reports beside what every kind has: index
// pages, ads, spider and referrer groups, the link tracker, the page titles
// of the report's data, and the settings whose change rebuilds a summary.
struct WebKind : KindWithDepartments<WebDescription> {
  static constexpr long kDefaultsHeading = 1039;
  static constexpr ReportType kType = kWebReport;
  static constexpr const char* kRemoveArchivedHelp = "hlpwsdelarc.html";
  static inline const std::vector<NumberField> kNumberFields = {{"general", "VisitThreshold", 343}};
  static const KindListType kListTypes[21];

  // Web reports are not read from FTP logs.
  static std::vector<long> SkippedLogTypes() { return {11, 12}; }

  static constexpr KindSettingsPage<Settings> kSettingsPages[] = {
      {"password", EditWebPasswordOptions}, {"locale", EditWebLocaleOptions}, {"links", EditWebLinkOptions},
      {"summaries", EditWebSummaryOptions}, {"dates", EditWebDateOptions},     {"advanced", EditWebAdvancedOptions},
      {nullptr, EditWebGeneralOptions}};
  static void Choices(std::ostream& out, ProgramOptions& o, Settings& s) { DisplayWebChoices(out, &o, &s); }

  // Index pages are a list of names without a match type; ads have three
  // fields each.
  static void OwnListPage(WebOptionsCall& c, const KindListType& t, const OptionPageFrame&) {
    WebReportOptions& s = c.settings;
    std::string heading = LangText(t.heading), caption = LangText(t.listCaption);
    if (bSameText(t.type, "ads")) {
      CreateWebAdPage(c.pageOut, &c.options, &s, t.type, heading.c_str(), caption.c_str(),
                      static_cast<int>(s.ads.Count), s.ads.Items, c.rq.admin, c.rq.defaults);
    } else {
      PosList<udtOptionPair>* list = s.FindPairList(t.type);
      CreateWebIndicesOptionsPage(c.pageOut, &c.options, &s, t.type, heading.c_str(), caption.c_str(),
                                  static_cast<int>(list->Count), list->Items, c.rq.admin, c.rq.defaults);
    }
  }
  // False for an index outside its list.
  static bool OwnEditPage(WebOptionsCall& c, const KindListType& t, const OptionPageFrame&, int mode, int index) {
    WebReportOptions& s = c.settings;
    std::string heading = LangText(t.heading), caption = LangText(t.editCaption);
    bool ads = bSameText(t.type, "ads");
    long count = ads ? s.ads.Count : s.FindPairList(t.type)->Count;
    if (mode == 1 && (index < 0 || index >= count)) return false;
    if (ads)
      CreateWebEditAdPage(c.pageOut, &c.options, &s, mode, index, t.type, heading.c_str(), caption.c_str(),
                          static_cast<int>(count), s.ads.Items, c.rq.admin, c.rq.defaults);
    else
      CreateWebEditIndicesOptionsPage(c.pageOut, &c.options, &s, mode, index, t.type, heading.c_str(), caption.c_str(),
                                      static_cast<int>(count), s.FindPairList(t.type)->Items, c.rq.admin,
                                      c.rq.defaults);
    return true;
  }
  // An ad whose name, image or address another ad has is refused.
  static void OwnSave(WebOptionsCall& c, const KindListType& t, int mode, long optList, long optType,
                      const char* text, SaveOutcome& out) {
    WebReportOptions& s = c.settings;
    if (!bSameText(t.type, "ads")) {
      ApplyListEdit(*s.FindPairList(t.type), mode, optList, optType, text);
      return;
    }
    char name[256], file[256], url[256];
    BoundedCopy(name, sizeof name, c.request.GetValue("optName"));
    BoundedCopy(file, sizeof file, c.request.GetValue("optFile"));
    BoundedCopy(url, sizeof url, c.request.GetValue("optURL"));
    out.duplicateCode = iFindDuplicateAd(s.ads, mode, optList, name, file, url);
    if (!out.duplicateCode) ApplyAdEdit(s.ads, mode, optList, name, file, url);
  }

  // The saves of the web kind's own forms. A new path length rebuilds the
  // path summary alone.
  static bool Save(WebOptionsCall& c, const char* type, SaveOutcome& out, std::string& returnType) {
    WebReportOptions& s = c.settings;
    if (bSameText(type, "general")) {
      int oldPathLen = s.PathLen;
      c.SaveGeneral(out);
      if (!c.rq.defaults && oldPathLen != s.PathLen) {
        c.NotePending(AddPending(c.dataDir.c_str(), &WebReportMask::Path));
        WebReportMask keep;
        keep.AllOn();
        keep.Path = 0;
        c.ClearSummaries(keep);
        out.rebuild = 1;
      }
    } else if (bSameText(type, "vsadtrack")) {
      BoundedCopy(s.VSAdTrack, sizeof s.VSAdTrack, c.request.GetValue("VSAdTrack"));
      returnType = "ads";
    } else if (bSameText(type, "links")) {
      BoundedCopy(s.VSLinkTrack, sizeof s.VSLinkTrack, c.request.GetValue("VSLinkTrack"));
    } else {
      return false;
    }
    return true;
  }
  // The cookie look-up and title length shape what the engine reads from
  // the logs too.
  static std::string AdvancedRebuildKey(const Settings& s) {
    return std::string(s.CookieLookup) + '\n' + std::to_string(s.TitleLength);
  }

  static void AddHooks(WebOptionsCall& c, OptionHooks& h);

  // The report's start pages, written again when its data is cleared.
  static constexpr auto TopHTML = CreateWebReportTopHTML;
  static constexpr auto NoFramesHTML = CreateWebNoFramesHTML;
  static constexpr auto NoFramesMonthHTML = CreateWebNoFramesMonthHTML;
  static constexpr auto IndexHTML = CreateWebIndexHTML;
  // A month's data: its visits with their views, its errors, ads and
  // links, and its totals. False when a walk failed partway.
  static bool RemoveMonth(DB& db, const char* month) {
    char m[32];
    BoundedCopy(m, sizeof m, month);
    bool whole = AllWalksEnded({db.RemoveVisits(m), db.RemoveErrors(m), db.RemoveAds(m), db.RemoveLinks(m)});
    db.RemoveTotals(m);
    return whole;
  }
};

const KindListType WebKind::kListTypes[21] = {
    kExcludedHostList,
    kIncludedHostList,
    {"lkey", kKindPatterns, 418, 503, 503, nullptr, 0, 0, 0},
    kExcludedUserList,
    kIncludedUserList,
    {"redirect", kKindPatterns, 586, 511, 511, nullptr, 0, 0, 0},
    kLogList,
    {"titles", kKindPatterns, 724, 523, 523, nullptr, 0, 0, 0},
    kIncludedPageList,
    kExcludedPageList,
    {"unexpage", kKindPatterns, 748, 524, 524, nullptr, 0, 0, 0},
    {"indices", kKindOwn, 371, 498, 498, nullptr, 0, 0, 0},
    {"hostgrp", kKindGroups, 356, 355, 359, "hostgrp", 0, 354, 0, 819},
    kHostGroupMemberList,
    {"refgrp", kKindGroups, 597, 598, 593, "refgrp", 0, 0, 0},
    {"refgrp_element", kKindMembers, 597, 512, 512, "refgrp", 0, 0, 348},
    kDepartmentList,
    kDepartmentMemberList,
    {"spider", kKindGroups, 692, 691, 687, "spider", 2, 0, 0},
    {"spider_element", kKindMembers, 692, 521, 521, "spider", 2, 0, 0},
    {"ads", kKindOwn, 25, 485, 485, nullptr, 0, 0, 0},
};

// The title of one page, saved into the report's data; the answer leads back
// to the title list (with the password that opened it).
void DoTitlesSave(WebOptionsCall& c, const std::string& typed) {
  char title[1000];
  BoundedCopy(title, sizeof title, c.request.GetValue("optText"));
  std::string encoded = c.request.GetValue("optList");
  std::string page(encoded.size() + 1, '\0');
  long n = lCGIDecode(&page[0], encoded.c_str());
  page.resize(static_cast<size_t>(n));
  // A title that is not saved is not shown as saved: the answer names the
  // file that could not be written.
  auto refuse = [&c](const std::string& file) {
    SaveOutcome out;
    out.result = SaveResult::kNotWritable;
    out.configPath = file;
    WriteSaveResultPage(c.pageOut, c.Frame(), c.report, "titles", c.rq.groupindex, out);
  };
  // The engine learns of a new title through "regen.lck": a title it would
  // never show is not saved.
  if (!MarkPending<WebReportMask>(c.dataDir.c_str())) return refuse(PendingPath(c.dataDir.c_str()));
  int written;
  {
    WebDB db(c.dataDir.c_str(), 0, 0);
    db.SetTitle(page.c_str(), 0, title);
    written = db.WriteStatus.ok();
  }
  if (!written) return refuse(c.dataDir + "title");
  ProgramOptions& o = c.options;
  std::string viewer = std::string(c.settings.Paths.CGIURL) + "vscgi." + o.CGIExt;
  std::string script = "    function ChangeScreen()\n    {\n";
  std::string form;
  if (typed.empty()) {
    script += "        self.location = " + JSString(viewer + "?base=options&action=titles") + ";\n";
  } else {
    script += "        document.frmTitles.submit();\n";
    form = "<FORM NAME=\"frmTitles\" METHOD=\"POST\" ACTION=\"" + HtmlEscape(viewer.c_str()) + "\">\n" +
           HiddenField("base", "options") + HiddenField("action", "titles") + HiddenField("password", typed) +
           "</FORM>\n";
  }
  script += "    }\n";
  std::string s = OptionPageStart() + OptionScript(script) + "</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += "<TABLE BORDER=0 WIDTH=\"100%\" HEIGHT=\"98%\" CELLPADDING=0 CELLSPACING=0><TR><TD VALIGN=\"TOP\">\n";
  s += "    <P ALIGN=CENTER><B>\n        <FONT SIZE=\"+2\">" + LangText(817) + "</FONT><BR>\n    </B></P>\n";
  s += "    <CENTER><TABLE BORDER=0 WIDTH=\"98%\"><TR><TD>\n";
  s += "    <P>" + LangText(818) + "</P>\n    <FORM>\n        <CENTER><P><INPUT TYPE=\"BUTTON\" VALUE=\"" +
       HtmlEscape(LangText(kTextContinueOptions).c_str()) + "\" onClick=\"ChangeScreen()\"></P></CENTER>\n    </FORM>\n";
  s += "    </TD></TR></TABLE></CENTER>\n</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + Footer(&o) + "</TD></TR></TABLE>\n";
  s += form + "</BODY>\n</HTML>\n";
  EmitPage(c.pageOut, s);
}

void WebKind::AddHooks(WebOptionsCall& c, OptionHooks& h) {
  h.protectTitles = [&c] { return c.settings.ProtectEditTitles; };
  h.titles = [&c](const std::string& typed) {
    WebDB db(c.dataDir.c_str(), 1, 0);
    CreateWebEditPageTitles(c.pageOut, &c.options, &c.settings, &db, typed.c_str(), c.rq.start == 0 ? 1 : c.rq.start);
  };
  h.titlesSave = [&c](const std::string& typed) { DoTitlesSave(c, typed); };
}

}  // namespace

Status DoWebReportOptions(std::ostream& out, ProgramOptions& options, const char* report, CZarnCGI& request) {
  KindOptions<WebKind> c(out, options, report, request);
  return c.Run();
}
