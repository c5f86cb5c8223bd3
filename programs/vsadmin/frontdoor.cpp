#include "programs/vsadmin/frontdoor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "admin/admin.h"
#include "admin/kindroles.h"
#include "cgi/cgi.h"
#include "cgi/crosssite.h"
#include "install/config.h"
#include "install/reportkinds.h"
#include "install/reports.h"
#include "options/pages.h"
#include "programs/start/failure.h"
#include "programs/start/startup.h"
#include "programs/start/writeanswer.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace {

// Copies a request value into a buffer of the given width.
void CopyValue(char* out, size_t width, const char* value) { BoundedCopy(out, width, value); }

}  // namespace

int VSAdminMain() {
  ProgramOptions options;
  CZarnCGI request;
  if (Status whole = request.Whole(); !whole) {
    AnswerFatal(whole);
    return 1;
  }

  char reportName[1000], installDir[1000];
  if (!bStartRequest(options, reportName, installDir) || !bStartServices(options)) return -1;
  // Our forms carry tokens of this program's report, and its changes must.
  SetChangeScope(options.DataDir(), reportName);

  int status = 0;
  char base[1000];
  CopyValue(base, sizeof base, request.GetValue("base"));
  bool editingOff = options.OptionsDisabled != 0;

  if (Status gate = CheckCrossSiteChange(request); !gate) {
    // Another site's page asked for a change: refused, nothing done.
    AnswerFatal(gate);
  } else if (std::strcmp(base, "site") == 0) {
    WriteAnswer(AdminSiteReport(&options));
  } else if (std::strcmp(base, "new") == 0) {
    if (editingOff)
      CreateDisabledMessage(std::cout, &options, nullptr);
    else
      WriteAnswer(AdminNewReport(&options));
  } else if (std::strcmp(base, "newverify") == 0) {
    if (editingOff) {
      CreateDisabledMessage(std::cout, &options, nullptr);
    } else {
      char name[1000];
      CopyValue(name, sizeof name, request.GetValue("rptName"));
      ToLower(name);
      WriteAnswer(AdminVerifyReport(&options, name, std::atoi(request.GetValue("rptType")), !bChangeNotOurs(request)));
    }
  } else if (std::strcmp(base, "create") == 0) {
    if (editingOff) {
      CreateDisabledMessage(std::cout, &options, nullptr);
    } else {
      char name[1000];
      CopyValue(name, sizeof name, request.GetValue("report"));
      ToLower(name);
      int type = std::atoi(request.GetValue("type"));
      // A type outside the six would make a report without settings.
      Answer answer;
      if (lCheckNewReportName(options, name) != 0 || !bIsReportType(type))
        BadUsage(std::cout);
      else if (Status made = AdminCreateNewReport(&options, name, type, 0, answer); !made)
        AnswerFatal(made);
      else
        WriteAnswer(answer);
    }
  } else if (std::strcmp(base, "remove") == 0) {
    if (editingOff) {
      CreateDisabledMessage(std::cout, &options, nullptr);
    } else {
      // Read whole: a name longer than the rule allows is refused by the
      // name rule, never cut to another report's name.
      char name[1000];
      CopyValue(name, sizeof name, request.GetValue("report"));
      ToLower(name);
      Answer answer;
      if (Status removed = AdminRemoveReport(&options, name, 0, answer); !removed)
        AnswerFatal(removed);
      else
        WriteAnswer(answer);
    }
  } else if (std::strcmp(base, "options") == 0) {
    char action[100], defaults[1000];
    CopyValue(action, sizeof action, request.GetValue("action"));
    if (!action[0]) {
      WriteAnswer(AdminDisplayOptionsChoices(&options));
    } else {
      CopyValue(defaults, sizeof defaults, request.GetValue("defaults"));
      // No kind named: the web defaults, and the handler is told so, as it
      // works on the defaults file of the kind in the request.
      if (!defaults[0]) request.AddPair("defaults", "1");
      int kind = defaults[0] ? std::atoi(defaults) : kWebReport;
      // A number that is no kind gets the usage page, as any other request
      // vsadmin does not know, rather than an empty answer the web server
      // would turn into an error. A defaults file that cannot be used gets
      // its fatal answer, and vsadmin ends with status -1; a request the
      // handler does not serve, the usage page.
      if (!pReportKindRoles(kind)) {
        BadUsage(std::cout);
      } else if (Status answered = DoReportOptions(std::cout, options, "default", kind, request); !answered) {
        AnswerFatal(answered);
        status = ExitStatusOf(answered);
      }
    }
  } else {
    BadUsage(std::cout);
  }
  std::fflush(stdout);

  StopServices();
  return status;
}
