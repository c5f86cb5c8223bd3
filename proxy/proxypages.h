// The one-form option pages of a proxy report: the choices page and the
// general, advanced, summaries, dates, password and locale forms. Each
// writes one whole response to standard output. admin: the page runs
// outside a report window; defaults: the default settings (pages served by
// and posting to vsadmin).
#pragma once

#include "install/config.h"
#include "proxy/proxysettings.h"

void DisplayProxyChoices(ProgramOptions* options, ProxyReportOptions* settings);
void EditProxyGeneralOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults);
void EditProxyAdvancedOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults);
void EditProxySummaryOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults);
void EditProxyDateOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults);
void EditProxyPasswordOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults);
void EditProxyLocaleOptions(ProgramOptions* options, ProxyReportOptions* settings, int admin, int defaults);
