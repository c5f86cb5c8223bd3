// The name check of a proposed new report.
#include <string>

#include "admin/admin.h"
#include "cgi/crosssite.h"
#include "install/config.h"
#include "install/langids.h"
#include "install/reports.h"
#include "options/pages.h"
#include "options/pagetext.h"
#include "util/escape.h"

Answer AdminVerifyReport(ProgramOptions* options, char* name, int type, int fromOurForm) {
  long reason = lCheckNewReportName(*options, name);
  if (reason != 0) return AdminNewReportForm(options, reason, name, type);
  // A good name goes on to creation, which is a change: instead of a
  // redirect, a small form posts it with our token. It is sent at once only
  // when the name came from our own form; a check asked for from elsewhere
  // shows the form, and the person decides.
  std::string action = std::string(options->CGIURL) + "admin/vsadmin." + options->CGIExt;
  std::string s = "<HTML>\n<HEAD>\n" + HTMLCharSetHeader() + NewReportTitle() + "</HEAD>\n";
  s += "<BODY BGCOLOR=\"#FFFFFF\">\n";
  s += "    <FORM NAME=\"frmCreate\" METHOD=\"POST\" ACTION=\"" + HtmlEscape(action.c_str()) + "\">\n";
  s += FormTokenField();
  s += "        <INPUT TYPE=\"HIDDEN\" NAME=\"base\" VALUE=\"create\">\n";
  s += "        <INPUT TYPE=\"HIDDEN\" NAME=\"report\" VALUE=\"" + HtmlEscape(name) + "\">\n";
  s += "        <INPUT TYPE=\"HIDDEN\" NAME=\"type\" VALUE=\"" + std::to_string(type) + "\">\n";
  s += "        <CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"" + HtmlEscape(LangText(kTextContinue).c_str()) +
       "\"></CENTER>\n";
  s += "    </FORM>\n";
  if (fromOurForm) s += "<SCRIPT LANGUAGE=\"JavaScript\">\n    document.frmCreate.submit();\n</SCRIPT>\n";
  s += "</BODY>\n</HTML>\n";
  return Answer::Page(s);
}
