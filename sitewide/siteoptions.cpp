/*
 * Serves the settings pages of a site-wide report, or of the defaults for its kind: it loads the
 * settings, shows or saves one page of them, and writes the answer. DoAdminReportOptions builds
 * one AdminOptions for the request, whose Run fills a table of hooks and hands it to the shared
 * options handler, which decides what to call. The hooks share one settings object, so loading has
 * to come before showing or saving. The free functions below turn loaded settings into calls of
 * the common page writers.
 */
#include "sitewide/siteoptions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cgi/answer.h"
#include "cgi/cgi.h"
#include "install/config.h"
#include "install/langids.h"
#include "install/reportkinds.h"
#include "options/formfields.h"
#include "options/optionforms.h"
#include "options/optionkit.h"
#include "options/optionpages.h"
#include "options/pages.h"
#include "util/escape.h"

namespace {

// The site-wide kind of the number; the web one for any other number.
const ReportKind& SiteKind(int kind) {
  return bIsSiteWideType(kind) ? *pReportKind(kind) : *pReportKind(kSiteWebReport);
}

OptionPageFrame Frame(ProgramOptions* options, AdminReportOptions* settings, int kind, int admin, int defaults) {
  return SettingsFrame(options, settings, admin, defaults, SiteKind(kind).defaultsHeading);
}

// The two lists of report-name patterns with the texts of their pages.
struct AdminList {
  const char* type;
  long subtitle;
  long caption;
  // A pointer to member rather than to a list, so the constant table can be applied to whichever
  // settings object a request has loaded.
  PosList<udtOptionPair> AdminReportOptions::*list;
};
const AdminList kAdminLists[] = {
    {"inreport", 375, 501, &AdminReportOptions::IncludeReports},
    {"exreport", 323, 495, &AdminReportOptions::ExcludeReports},
};

const AdminList* FindAdminList(const char* type) {
  for (const AdminList& l : kAdminLists)
    if (std::strcmp(l.type, type) == 0) return &l;
  return nullptr;
}

// One options request of a site-wide report or of the site-wide defaults.
class AdminOptions : public OptionCall {
 public:
  // The base class is built before kind_ is set, so the defaults file is chosen from the parameter
  // kind, not from the member.
  AdminOptions(std::ostream& out, ProgramOptions& o, const char* r, int kind, CZarnCGI& q)
      : OptionCall(out, o, r, q, SiteKind(kind).defaultsFile), kind_(kind) {}

  Status Run() {
    // The hooks capture this and read settings_ when they are called, not here, so what load fills
    // in is what the later ones see; they must not outlive this object.
    OptionHooks h;
    h.frameKind = kind_;
    h.load = [this] {
      if (Status loaded = settings_.LoadOptions(configPath.c_str(), report, &options); !loaded) return loaded;
      // Reached only after a successful load; a failed one returns its status before the locale is
      // touched here.
      SetLocale(&settings_.Locale);
      return Status::Ok();
    };
    h.paths = [this] { return &settings_.Paths; };
    h.password = [this] { return static_cast<const char*>(settings_.Password); };
    h.storeHash = [this](const char* hash) { BoundedCopy(settings_.Password, sizeof settings_.Password, hash); };
    h.protectOptions = [this] { return settings_.ProtectOptions; };
    h.editPage = [this](int mode, int index) { return EditPage(mode, index); };
    h.listPage = [this] { return ListPage(); };
    h.save = [this] { Save(); };
    h.choices = [this] { Elsewhere(); };
    return RunOptionsHandler(*this, h);
  }

 private:
  Status EditPage(int mode, int index) {
    const AdminList* l = FindAdminList(rq.type);
    if (!l) return Status::Ok();  // no such list: no answer
    // The arrow binds before .*, so this is settings_.*(l->list): a reference to the loaded list
    // itself, not a copy.
    PosList<udtOptionPair>& list = settings_.*l->list;
    // With three entries, mode 1 accepts index 0 to 2 and turns down 3 and -1. Other modes skip
    // the test, since adding must also work on an empty list, where no index would pass.
    if (mode == 1 && (index < 0 || index >= list.Count)) return Status::BadRequest();  // no entry to change
    CreateAdminEditOptionsPage(pageOut, &options, &settings_, mode, index, l->type, l->subtitle, l->caption, list.Count,
                               list.Items, kind_, rq.admin, rq.defaults);
    return Status::Ok();
  }

  Status ListPage() {
    if (const AdminList* l = FindAdminList(rq.type)) {
      PosList<udtOptionPair>& list = settings_.*l->list;
      CreateAdminOptionsPage(pageOut, &options, &settings_, l->type, l->subtitle, l->caption, list.Count, list.Items,
                             kind_, rq.admin, rq.defaults);
    } else if (std::strcmp(rq.type, "password") == 0) {
      EditAdminPasswordOptions(pageOut, &options, &settings_, kind_, rq.admin, rq.defaults);
    } else if (std::strcmp(rq.type, "locale") == 0) {
      EditAdminLocaleOptions(pageOut, &options, &settings_, kind_, rq.admin, rq.defaults);
    } else {
      // A type not matched above gets the general page, be it empty or unknown; Save is stricter
      // and takes the general fields only for the exact type "general".
      EditAdminGeneralOptions(pageOut, &options, &settings_, kind_, rq.admin, rq.defaults);
    }
    return Status::Ok();
  }

  void Save() {
    CZarnCGI& q = request;
    AdminReportOptions& s = settings_;
    SaveOutcome out;
    out.noData = 1;
    out.clearReports = FormInt(q, "clearreports");
    const char* type = rq.type;
    // Each branch takes in the fields of one form, yet the whole settings object is written below,
    // so the other parts go to the file as they stand in memory. An unknown type takes in nothing
    // and is still saved and answered.
    if (std::strcmp(type, "general") == 0) {
      s.CGILoadGeneralOptions(q);
    } else if (std::strcmp(type, "password") == 0) {
      s.CGILoadPasswordOptions(q);
      out.passwordType = 1;
    } else if (std::strcmp(type, "locale") == 0) {
      s.CGILoadLocaleOptions(q);
      // Puts the posted formats in force before the result page is written.
      SetLocale(&s.Locale);
    } else if (const AdminList* l = FindAdminList(type)) {
      char text[1000];
      BoundedCopy(text, sizeof text, q.GetValue("optText"));
      ApplyListEdit(s.*l->list, FormInt(q, "editmode"), FormLong(q, "optList"), FormLong(q, "optType"), text);
    }
    // The file is written also when nothing changed.
    out.result = s.bSaveOptions(configPath.c_str());
    out.configPath = configPath;
    WriteSaveResultPage(pageOut, Frame(&options, &s, kind_, rq.admin, rq.defaults), report, type, 0, out);
  }

  // No action of this handler: its viewer's choices page for a bare
  // options request of a report, else back to the options frameset of
  // the program that was asked.
  void Elsewhere() {
    if (reportMode && !rq.action[0]) {
      DisplayAdminChoices(pageOut, &options, &settings_);
      return;
    }
    // For the defaults of kind 102 the address ends in "&defaults=102": the kind number travels in
    // defaults, which by being non-zero also marks the request as one for the defaults.
    std::string to;
    if (reportMode)
      to = std::string(settings_.Paths.CGIURL) + "vscgi." + options.CGIExt + "?base=options&action=edit";
    else
      to = std::string(options.CGIURL) + "admin/vsadmin." + options.CGIExt +
           "?base=options&action=edit&admin=1&defaults=" + std::to_string(kind_);
    EmitPage(pageOut, Answer::Redirect(to).Bytes());
  }

  int kind_;
  AdminReportOptions settings_;
};

}  // namespace

void EditAdminGeneralOptions(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int kind,
                             int admin, int defaults) {
  OptionPageFrame f = Frame(options, settings, kind, admin, defaults);
  std::string rows = Row(LangText(kTextReportTitle), TextBox("Organization", 30, 300, settings->Organization, 1));
  WriteSettingsForm(out, f, "general", 331, ChangeStateScript(1) + SaveOptionsTrue(), true, Table(rows));
}

void EditAdminPasswordOptions(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int kind,
                              int admin, int defaults) {
  WritePasswordForm(
      out, Frame(options, settings, kind, admin, defaults), LangText(kTextPassword),
      {{573, "ProtectOptions", settings->ProtectOptions}, {575, "ProtectUpdate", settings->ProtectUpdate}});
}

void EditAdminLocaleOptions(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int kind,
                            int admin, int defaults) {
  WriteLocaleForm(out, Frame(options, settings, kind, admin, defaults), settings->Locale, 0);
}

void CreateAdminOptionsPage(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, const char* type,
                            long subtitle, long caption, long count, const udtOptionPair* entries, int kind, int admin,
                            int defaults) {
  // count and entries must come from the same list, as ListPage passes them; count is narrowed to
  // int for the shared writer.
  WritePatternListPage(out, Frame(options, settings, kind, admin, defaults), type, LangText(subtitle).c_str(),
                       LangText(caption).c_str(), static_cast<int>(count), entries);
}

void CreateAdminEditOptionsPage(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings, int mode,
                                long index, const char* type, long subtitle, long caption, long count,
                                const udtOptionPair* entries, int kind, int admin, int defaults) {
  // index is passed on as it comes: EditPage checks its range for mode 1 before calling, and
  // another caller has to do the same.
  WritePatternEditPage(out, Frame(options, settings, kind, admin, defaults), mode, static_cast<int>(index), type,
                       LangText(subtitle).c_str(), LangText(caption).c_str(), static_cast<int>(count), entries);
}

void DisplayAdminChoices(std::ostream& out, ProgramOptions* options, AdminReportOptions* settings) {
  // A site-wide report keeps no data of its own that the viewer could
  // remove, so its settings are the only choice.
  WriteChoicesPage(out, options, &settings->Paths, "hlpoaconfig.html", {{224, "edit"}});
}

Status DoAdminReportOptions(std::ostream& out, ProgramOptions& options, const char* report, int kind,
                            CZarnCGI& request) {
  AdminOptions call(out, options, report, kind, request);
  return call.Run();
}
