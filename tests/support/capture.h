// Helpers for tests of page writers: what a function prints on standard
// output, and the language file of the source tree opened in this process.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace vtest {

// Runs f with standard output sent to a file and returns what it printed.
std::string CaptureStdout(const std::function<void()>& f);

// What write writes into the stream it is given. A page writer writes only
// there: anything it prints on standard output itself fails the test.
std::string Rendered(const std::function<void(std::ostream&)>& write);

// Starts the store and opens the language file built from data/lang/en/*.txt
// into dir (read-only, as vsadmin does); false when it cannot be built or
// opened. CloseLanguage shuts both down again.
bool OpenLanguage(const std::string& dir, std::string* error = nullptr);
void CloseLanguage();

// Replaces the moment in every footer ("Generated on <date> by ") with DATE,
// so pages compare without the clock.
std::string WithoutFooterDate(const std::string& page);

}  // namespace vtest
