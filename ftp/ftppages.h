// The one-form option pages of an FTP report: the choices page and the
// general, advanced, summaries, dates, password and locale forms. Each
// writes one whole response to standard output. admin: the page runs
// outside a report window; defaults: the default settings (pages served by
// and posting to vsadmin).
#pragma once

#include "ftp/ftpsettings.h"
#include "install/config.h"

void DisplayFTPChoices(ProgramOptions* options, FTPReportOptions* settings);
void EditFTPGeneralOptions(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults);
void EditFTPAdvancedOptions(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults);
void EditFTPSummaryOptions(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults);
void EditFTPDateOptions(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults);
void EditFTPPasswordOptions(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults);
void EditFTPLocaleOptions(ProgramOptions* options, FTPReportOptions* settings, int admin, int defaults);
