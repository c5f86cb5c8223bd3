#include "web/options/webhandler.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cgi/cgi.h"
#include "install/archive.h"
#include "install/config.h"
#include "install/domains.h"
#include "install/vsr.h"
#include "options/archivepages.h"
#include "options/formfields.h"
#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pages.h"
#include "util/dates.h"
#include "util/escape.h"
#include "util/helpers.h"
#include "web/db/webdb.h"
#include "web/options/webframes.h"
#include "web/options/webpages.h"
#include "web/options/websettings.h"

namespace {

enum WebFamily { kPatterns, kIndices, kLogs, kGroups, kMembers, kAds };

// The lists and groups a web report's option pages edit, with the language
// texts of their pages: heading, caption of the edit pages, caption of the
// list page.
struct WebListType {
  const char* type;
  WebFamily family;
  long heading;
  long editCaption;
  long listCaption;
  const char* groupKey;  // groups and members: the group list
  int groupKind;         // 0 host and referrer groups, 1 departments, 2 spider groups
};

const WebListType kWebListTypes[] = {
    {"exhost", kPatterns, 301, 493, 493, nullptr, 0},
    {"inhost", kPatterns, 372, 499, 499, nullptr, 0},
    {"lkey", kPatterns, 418, 503, 503, nullptr, 0},
    {"exuser", kPatterns, 325, 496, 496, nullptr, 0},
    {"inuser", kPatterns, 379, 502, 502, nullptr, 0},
    {"redirect", kPatterns, 586, 511, 511, nullptr, 0},
    {"logs", kLogs, 436, 504, 504, nullptr, 0},
    {"titles", kPatterns, 724, 523, 523, nullptr, 0},
    {"inpage", kPatterns, 374, 500, 500, nullptr, 0},
    {"expage", kPatterns, 312, 494, 494, nullptr, 0},
    {"unexpage", kPatterns, 748, 524, 524, nullptr, 0},
    {"indices", kIndices, 371, 498, 498, nullptr, 0},
    {"hostgrp", kGroups, 356, 355, 359, "hostgrp", 0},
    {"hostgrp_element", kMembers, 356, 497, 497, "hostgrp", 0},
    {"refgrp", kGroups, 597, 598, 593, "refgrp", 0},
    {"refgrp_element", kMembers, 597, 512, 512, "refgrp", 0},
    {"depart", kGroups, 133, 132, 127, "depart", 1},
    {"depart_element", kMembers, 133, 489, 489, "depart", 1},
    {"spider", kGroups, 692, 691, 687, "spider", 2},
    {"spider_element", kMembers, 692, 521, 521, "spider", 2},
    {"ads", kAds, 25, 485, 485, nullptr, 0},
};

const WebListType* FindListType(const char* type) {
  for (const WebListType& t : kWebListTypes)
    if (std::strcmp(t.type, type) == 0) return &t;
  return nullptr;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Everything one request of the handler works with.
struct WebOptionsCall : OptionCall {
  WebReportOptions settings;

  WebOptionsCall(ProgramOptions& o, const char* r, CZarnCGI& q) : OptionCall(o, r, q, "web.cfg") {}

  void Load() {
    settings.LoadOptions(configPath.c_str(), report, &options);
    SetLocale(&settings.Locale);
  }
  OptionPageFrame Frame() { return SettingsFrame(&options, &settings, rq.admin, rq.defaults, 1039); }
};

void ShowEditPage(WebOptionsCall& c, int mode, int index) {
  const WebListType* t = FindListType(c.rq.type);
  if (!t) return;  // no such list: no answer
  WebReportOptions& s = c.settings;
  std::string heading = LangText(t->heading), caption = LangText(t->editCaption);
  int a = c.rq.admin, d = c.rq.defaults;
  switch (t->family) {
    case kPatterns:
    case kIndices:
    case kLogs: {
      PosList<udtOptionPair>* list = s.FindPairList(t->type);
      if (mode == 1 && (index < 0 || index >= list->Count)) break;
      auto page = t->family == kPatterns ? CreateWebEditOptionsPage
                  : t->family == kIndices ? CreateWebEditIndicesOptionsPage
                                          : CreateWebEditLogOptionsPage;
      page(&c.options, &s, mode, index, t->type, heading.c_str(), caption.c_str(), static_cast<int>(list->Count),
           list->Items, a, d);
      return;
    }
    case kGroups: {
      PosList<udtGroup>* groups = s.FindGroupList(t->groupKey);
      if (mode == 1 && (index < 0 || index >= groups->Count)) break;
      bool host = t->groupKind == 0 && Is(t->type, "hostgrp");
      std::string valueLabel = host ? LangText(354) : "", boxLabel = host ? LangText(819) : "";
      CreateWebEditGroupPage(&c.options, &s, mode, index, t->type, heading.c_str(), caption.c_str(), host,
                             valueLabel.c_str(), host, boxLabel.c_str(), static_cast<int>(groups->Count),
                             groups->Items, a, d);
      return;
    }
    case kMembers: {
      PosList<udtGroup>* groups = s.FindGroupList(t->groupKey);
      long g = c.rq.groupindex;
      if (g < 0 || g >= groups->Count) break;
      udtGroup& group = groups->Items[g];
      if (mode == 1 && (index < 0 || index >= group.elementCount)) break;
      std::string extra = Is(t->groupKey, "hostgrp") ? LangText(347) : Is(t->groupKey, "refgrp") ? LangText(348) : "";
      CreateWebEditGroupElementPage(&c.options, &s, group.name, static_cast<int>(g), mode, index, t->type,
                                    heading.c_str(), caption.c_str(), extra.c_str(),
                                    static_cast<int>(group.elementCount), group.elements, a, d, t->groupKind);
      return;
    }
    case kAds:
      if (mode == 1 && (index < 0 || index >= s.ads.Count)) break;
      CreateWebEditAdPage(&c.options, &s, mode, index, "ads", heading.c_str(), caption.c_str(),
                          static_cast<int>(s.ads.Count), s.ads.Items, a, d);
      return;
  }
  // An index outside its list: the list's own page instead of an edit page
  // of nothing.
  BadUsage();
}

void ShowListPage(WebOptionsCall& c) {
  WebReportOptions& s = c.settings;
  ProgramOptions* o = &c.options;
  int a = c.rq.admin, d = c.rq.defaults;
  const char* type = c.rq.type;
  const WebListType* t = FindListType(type);
  if (!t) {
    if (Is(type, "password")) EditWebPasswordOptions(o, &s, a, d);
    else if (Is(type, "locale")) EditWebLocaleOptions(o, &s, a, d);
    else if (Is(type, "links")) EditWebLinkOptions(o, &s, a, d);
    else if (Is(type, "summaries")) EditWebSummaryOptions(o, &s, a, d);
    else if (Is(type, "dates")) EditWebDateOptions(o, &s, a, d);
    else if (Is(type, "advanced")) EditWebAdvancedOptions(o, &s, a, d);
    else EditWebGeneralOptions(o, &s, a, d);
    return;
  }
  std::string heading = LangText(t->heading), caption = LangText(t->listCaption);
  switch (t->family) {
    case kPatterns:
    case kIndices:
    case kLogs: {
      PosList<udtOptionPair>* list = s.FindPairList(t->type);
      auto page = t->family == kPatterns ? CreateWebOptionsPage
                  : t->family == kIndices ? CreateWebIndicesOptionsPage
                                          : CreateWebLogOptionsPage;
      page(o, &s, t->type, heading.c_str(), caption.c_str(), static_cast<int>(list->Count), list->Items, a, d);
      return;
    }
    case kGroups: {
      PosList<udtGroup>* groups = s.FindGroupList(t->groupKey);
      CreateWebGroupPage(o, &s, t->type, heading.c_str(), caption.c_str(), static_cast<int>(groups->Count),
                         groups->Items, a, d, t->groupKind);
      return;
    }
    case kMembers: {
      PosList<udtGroup>* groups = s.FindGroupList(t->groupKey);
      long g = c.rq.groupindex;
      if (g < 0 || g >= groups->Count) {
        BadUsage();
        return;
      }
      udtGroup& group = groups->Items[g];
      CreateWebGroupElementPage(o, &s, group.name, static_cast<int>(g), t->type, heading.c_str(), caption.c_str(),
                                static_cast<int>(group.elementCount), group.elements, a, d, t->groupKind);
      return;
    }
    case kAds:
      CreateWebAdPage(o, &s, "ads", heading.c_str(), caption.c_str(), static_cast<int>(s.ads.Count), s.ads.Items, a,
                      d);
      return;
  }
}

// ------------------------------------------------------------------- save

// Turns on, in "regen.lck", one stored summary besides those pending, and
// deletes that summary (with those switched off in keep).
void RebuildOneSummary(WebOptionsCall& c, int WebReportMask::*which, WebReportMask keep) {
  AddPending(c.dataDir.c_str(), which);
  WebDB db(c.dataDir.c_str(), 1, 0);
  db.Clear(1, &keep, 0);
}

void DepartmentRule(WebOptionsCall& c) {
  if (!c.settings.ReportMask.Department) return;
  WebReportMask keep = c.settings.ReportMask;
  keep.Department = 0;
  RebuildOneSummary(c, &WebReportMask::Department, keep);
}

void SummariesRule(WebOptionsCall& c, const WebReportMask& before) {
  const WebReportMask& now = c.settings.ReportMask;
  WriteRebuildMask(c.dataDir.c_str(), before, now);
  WebReportMask keep = now;
  keep.DOW = 1;
  keep.Time = 1;
  WebDB db(c.dataDir.c_str(), 1, 0);
  db.Clear(1, &keep, 0);
}


void DoSave(WebOptionsCall& c) {
  CZarnCGI& q = c.request;
  WebReportOptions& s = c.settings;
  char text[1000];
  BoundedCopy(text, sizeof text, q.GetValue("optText"));
  long optType = FormLong(q, "optType");
  long optGroup = FormLong(q, "optGroup");
  long optList = FormLong(q, "optList");
  int mode = FormInt(q, "editmode");
  SaveOutcome out;
  out.clearReports = FormInt(q, "clearreports");

  const char* type = c.rq.type;
  // The table outlives the answer: the field found points into it.
  static const std::vector<NumberField> kNumberFields = {{"general", "VisitThreshold", 343}};
  if (const NumberField* bad = FindBadNumber(q, type, kNumberFields)) {
    out.result = -3;
    out.badNumber = LangText(bad->label);
    WriteSaveResultPage(c.Frame(), c.report, type, c.rq.groupindex, out);
    return;
  }
  bool d = c.rq.defaults != 0;
  const char* dir = c.dataDir.c_str();
  std::string returnType = type;
  if (Is(type, "general")) {
    std::string oldTitle = s.Organization;
    int oldPathLen = s.PathLen;
    s.CGILoadGeneralOptions(q);
    if (!d && oldTitle != s.Organization) {
      MarkPending<WebReportMask>(dir);
      out.rebuild = 1;
    }
    if (!d && oldPathLen != s.PathLen) {
      WebReportMask keep;
      keep.AllOn();
      keep.Path = 0;
      RebuildOneSummary(c, &WebReportMask::Path, keep);
      out.rebuild = 1;
    }
  } else if (Is(type, "password")) {
    s.CGILoadPasswordOptions(q);
    out.passwordType = 1;
  } else if (Is(type, "advanced")) {
    std::string cookie = s.CookieLookup, user = s.UserLookup, host = s.HostLookup;
    int titleLength = s.TitleLength;
    s.CGILoadAdvancedOptions(q);
    if (!d && (titleLength != s.TitleLength || cookie != s.CookieLookup || user != s.UserLookup ||
               host != s.HostLookup)) {
      MarkPending<WebReportMask>(dir);
      out.rebuild = 1;
    }
  } else if (Is(type, "locale")) {
    VSLocale before = s.Locale;
    s.CGILoadLocaleOptions(q);
    SetLocale(&s.Locale);
    if (!d && (before.TimeFormat != s.Locale.TimeFormat || before.DateFormat != s.Locale.DateFormat)) {
      MarkPending<WebReportMask>(dir);
      out.rebuild = 1;
    }
  } else if (Is(type, "dates")) {
    ApplyDatesRule(q, s.StartDate, s.EndDate);
  } else if (Is(type, "summaries")) {
    WebReportMask before = s.ReportMask;
    s.CGILoadSummaryOptions(q);
    if (!d) SummariesRule(c, before);
    out.rebuild = 1;
  } else if (Is(type, "vsadtrack")) {
    BoundedCopy(s.VSAdTrack, sizeof s.VSAdTrack, q.GetValue("VSAdTrack"));
    returnType = "ads";
  } else if (Is(type, "links")) {
    BoundedCopy(s.VSLinkTrack, sizeof s.VSLinkTrack, q.GetValue("VSLinkTrack"));
  } else if (Is(type, "departmenthosts")) {
    s.DepartmentHosts = FormInt(q, "DepartmentHosts");
    if (!d) DepartmentRule(c);
    out.rebuild = 1;
    returnType = "depart";
  } else if (const WebListType* t = FindListType(type)) {
    switch (t->family) {
      case kPatterns:
      case kIndices:
        ApplyListEdit(*s.FindPairList(t->type), mode, optList, optType, text);
        break;
      case kLogs: {
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
        PosList<udtOptionPair>& logs = s.logs;
        long changed = mode == kEditReplace ? optList : logs.Count;
        if (ApplyListEdit(logs, mode, optList, optType, text) && mode != kEditDelete && changed >= 0 &&
            changed < logs.Count) {
          out.logMessage = LogCheckMessage(iCheckLogEntry(logs.Items[changed]), text);
        }
        break;
      }
      case kGroups: {
        PosList<udtGroup>& groups = *s.FindGroupList(t->groupKey);
        char name[120], value[120];
        BoundedCopy(name, sizeof name, q.GetValue("optName"));
        value[0] = 0;
        long flag = 0;
        if (Is(t->type, "hostgrp")) {
          BoundedCopy(value, sizeof value, q.GetValue("optValue"));
          ToDomainCode(c.options, value, sizeof value);
          flag = FormLong(q, "optBox");
        }
        ApplyGroupEdit(groups, mode, optList, name, value, flag);
        if (t->groupKind == 1 && !d) DepartmentRule(c);
        break;
      }
      case kMembers: {
        PosList<udtGroup>& groups = *s.FindGroupList(t->groupKey);
        ApplyElementEdit(groups, c.rq.groupindex, mode, optList, optGroup, optType, text, t->groupKind != 0);
        if (t->groupKind == 1 && !d) DepartmentRule(c);
        break;
      }
      case kAds: {
        char name[256], file[256], url[256];
        BoundedCopy(name, sizeof name, q.GetValue("optName"));
        BoundedCopy(file, sizeof file, q.GetValue("optFile"));
        BoundedCopy(url, sizeof url, q.GetValue("optURL"));
        out.duplicateCode = iFindDuplicateAd(s.ads, mode, optList, name, file, url);
        if (!out.duplicateCode) ApplyAdEdit(s.ads, mode, optList, name, file, url);
        break;
      }
    }
  }
  out.result = out.duplicateCode ? -99 : s.bSaveOptions(c.configPath.c_str());
  out.configPath = c.configPath;
  WriteSaveResultPage(c.Frame(), c.report, returnType.c_str(), c.rq.groupindex, out);
}

void DoTitlesSave(WebOptionsCall& c, const std::string& typed) {
  char title[1000];
  BoundedCopy(title, sizeof title, c.request.GetValue("optText"));
  std::string encoded = c.request.GetValue("optList");
  std::string page(encoded.size() + 1, '\0');
  long n = lCGIDecode(&page[0], encoded.c_str());
  page.resize(static_cast<size_t>(n));
  MarkPending<WebReportMask>(c.dataDir.c_str());
  {
    WebDB db(c.dataDir.c_str(), 0, 0);
    db.SetTitle(page.c_str(), 0, title);
  }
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
       HtmlEscape(LangText(487).c_str()) + "\" onClick=\"ChangeScreen()\"></P></CENTER>\n    </FORM>\n";
  s += "    </TD></TR></TABLE></CENTER>\n</TD></TR><TR><TD VALIGN=\"BOTTOM\">\n" + Footer(&o) + "</TD></TR></TABLE>\n";
  s += form + "</BODY>\n</HTML>\n";
  EmitPage(s);
}

// ------------------------------------------------------- data of a report

void ShowRemovePage(WebOptionsCall& c, const std::string& typed) {
  std::vector<std::string> months;
  {
    WebDB db(c.dataDir.c_str(), 1, 0);
    months = ListMonths(db.pGetCategories(1, 3, 0));
  }
  WriteRemoveDataPage(&c.options, &c.settings.Paths, months, typed);
}

void DoClearData(WebOptionsCall& c) {
  ProgramOptions& o = c.options;
  WebReportOptions& s = c.settings;
  WebDB db(c.dataDir.c_str(), 1, 0);
  db.Clear(0, nullptr, 0);
  // The report's start pages, over the one period left, until the engine
  // has run again.
  VSDBArchive archive(c.dataDir.c_str(), 1);
  VSDBCategoryResult* periods = db.pGetCategories(1, 3, 0);
  std::string html = s.Paths.HTMLDir;
  std::string blank = html + "Full" + o.PathSeparator + "executive.html";
  CreateBlankHTML(blank.c_str(), &o, &s.Paths, 1, 0);
  CreateWebReportTopHTML((html + "rpttop.html").c_str(), &o, &s, periods, nullptr, &archive, 0);
  CreateWebNoFramesMonthHTML((html + "noframes.html").c_str(), &o, &s, periods);
  // The period list's "Full" entry leads to this page.
  CreateWebNoFramesHTML((html + "Full" + o.PathSeparator + "noframes.html").c_str(), "Full", &o, &s, periods, nullptr,
                        &archive);
  CreateWebIndexHTML((html + "index.html").c_str(), &o, &s, periods, 0);
  delete periods;
  WriteReloadAnswer(s.Paths);
}

}  // namespace

void DoWebReportOptions(ProgramOptions& options, const char* report, CZarnCGI& request) {
  WebOptionsCall c(options, report, request);
  WebReportOptions& s = c.settings;
  OptionHooks h;
  h.frameKind = 1;
  h.load = [&] { c.Load(); };
  h.paths = [&] { return &s.Paths; };
  h.password = [&] { return static_cast<const char*>(s.Password); };
  h.storeHash = [&](const char* hash) { BoundedCopy(s.Password, sizeof s.Password, hash); };
  h.protectOptions = [&] { return s.ProtectOptions; };
  h.protectRemove = [&] { return s.ProtectRemove; };
  h.protectTitles = [&] { return s.ProtectEditTitles; };
  h.editPage = [&](int mode, int index) { ShowEditPage(c, mode, index); };
  h.listPage = [&] { ShowListPage(c); };
  h.save = [&] { DoSave(c); };
  h.titles = [&](const std::string& typed) {
    WebDB db(c.dataDir.c_str(), 1, 0);
    CreateWebEditPageTitles(&options, &s, &db, typed.c_str(), c.rq.start == 0 ? 1 : c.rq.start);
  };
  h.titlesSave = [&](const std::string& typed) { DoTitlesSave(c, typed); };
  h.removeArchived = [&](const std::string& typed) {
    VSDBArchive archive(c.dataDir.c_str(), 1);
    CreateRemoveArchived(&options, &s.Paths, &archive, typed.c_str(), "hlpwsdelarc.html");
  };
  h.removeData = [&](const std::string& typed) { ShowRemovePage(c, typed); };
  h.clearData = [&](const std::string&) { DoClearData(c); };
  h.choices = [&] { DisplayWebChoices(&options, &s); };
  RunOptionsHandler(c, h);
}
