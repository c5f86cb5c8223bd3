// A fixture for the tests of the page writers: the language texts opened
// once for the suite, a 24-hour locale, the main options of an install at
// "/srv/vs/" served from "http://h/" and the paths of its report "sales".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/config.h"
#include "install/vsr.h"
#include "support/capture.h"
#include "support/tempdir.h"
#include "util/records.h"

namespace vtest {

class PageWriterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::string error;
    ASSERT_TRUE(OpenLanguage(dir_->path(), &error)) << error;
  }
  static void TearDownTestSuite() {
    CloseLanguage();
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    VSLocale locale{2, 1, 0, 1};
    SetLocale(&locale);
    options_ = ProgramOptions();
    std::strcpy(options_.InstallDir, "/srv/vs/");
    std::strcpy(options_.HTMLURL, "http://h/vs/");
    std::strcpy(options_.CGIURL, "http://h/cgi-bin/");
    std::strcpy(options_.CGIExt, "cgi");
    options_.PathSeparator = '/';
    std::memset(&paths_, 0, sizeof paths_);
    std::strcpy(paths_.CGIURL, "http://h/cgi-bin/sales/");
    std::strcpy(paths_.HTMLURL, "http://h/vs/sales/");
  }

  static inline TempDir* dir_ = nullptr;
  ProgramOptions options_;
  ReportPaths paths_;
};

}  // namespace vtest
