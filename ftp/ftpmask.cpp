/*
 * Sets, clears, loads and saves two groups of int switches by walking a table of member pointers
 * for each, so that no method names a switch itself. Only the report mask has a text form.
 */
#include "ftp/ftpmask.h"

#include "util/switchtext.h"

// Position here is position in the stored text: "100000000001" turns on Host and Traffic.
// Reordering entries would give settings already saved another meaning.
static constexpr int FTPReportMask::*kFTPReportSwitches[12] = {
    &FTPReportMask::Host,      &FTPReportMask::User,         &FTPReportMask::Domain,
    &FTPReportMask::File,      &FTPReportMask::Date,         &FTPReportMask::DOW,
    &FTPReportMask::Time,      &FTPReportMask::Session,      &FTPReportMask::Directory,
    &FTPReportMask::FileDelivery, &FTPReportMask::ServerPerformance, &FTPReportMask::Traffic};

FTPReportMask::FTPReportMask() { AllOff(); }
void FTPReportMask::AllOff() { SetSwitches(*this, kFTPReportSwitches, 0); }
void FTPReportMask::AllOn() { SetSwitches(*this, kFTPReportSwitches, 1); }
void FTPReportMask::Load(const char* text) { LoadSwitches(*this, kFTPReportSwitches, text); }
int FTPReportMask::Save(char* text) const { return SaveSwitches(*this, kFTPReportSwitches, text); }

static constexpr int FTPIDMask::*kFTPIDSwitches[5] = {&FTPIDMask::Host, &FTPIDMask::User, &FTPIDMask::File,
                                                      &FTPIDMask::Domain, &FTPIDMask::Directory};

FTPIDMask::FTPIDMask() { AllOff(); }
void FTPIDMask::AllOff() { SetSwitches(*this, kFTPIDSwitches, 0); }
void FTPIDMask::AllOn() { SetSwitches(*this, kFTPIDSwitches, 1); }
