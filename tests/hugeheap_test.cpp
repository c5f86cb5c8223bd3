// The restart that asks the C library for a heap in huge pages: a child
// process calls it with this test program as the program to start again,
// told to run only the test below, which writes down the environment it
// was started with and calls the restart once more.
#include "util/hugeheap.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

constexpr const char* kOut = "VISTREL_HUGEHEAP_TEST_OUT";

void WriteOut(const char* path, const std::string& text) { (void)vtest::WriteFile(path, text); }

}  // namespace

// Runs only in the program started again: what it was started with, and
// that a second call returns instead of starting it yet again.
TEST(HugeHeapChild, WritesItsEnvironment) {
  const char* out = std::getenv(kOut);
  if (!out) GTEST_SKIP() << "run by HugeHeap.RestartsOnceAskingForHugePages";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), nullptr};
  RestartWithHugePageHeap(argv);
  // The process goes by the program's name, as a process list shows it.
  std::string name = vtest::ReadFile("/proc/self/comm");
  WriteOut(out, std::string("restarted ") + (tunables ? tunables : "(none)") + " as " + name);
}

TEST(HugeHeap, RestartsOnceAskingForHugePages) {
  struct Case {
    const char* given;     // GLIBC_TUNABLES the program starts with, or null
    const char* expected;  // what the child wrote
  };
  const Case cases[] = {
      {nullptr, "restarted glibc.malloc.hugetlb=1 as hugeheap_test\n"},
      {"", "restarted glibc.malloc.hugetlb=1 as hugeheap_test\n"},
      // Other settings stay as they are.
      {"glibc.malloc.tcache_count=0", "restarted glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1 as hugeheap_test\n"},
      // Whoever started the program has chosen already: no restart.
      {"glibc.malloc.hugetlb=0", "not restarted"},
  };
  vtest::TempDir dir;
  std::string out = dir.path() + "/out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given ? c.given : "(none)");
    std::remove(out.c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.given)
        setenv("GLIBC_TUNABLES", c.given, 1);
      else
        unsetenv("GLIBC_TUNABLES");
      unsetenv("LD_PRELOAD");
      // The started test program's report is not this one's.
      if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
      setenv(kOut, out.c_str(), 1);
      std::string self = "/proc/self/exe", filter = "--gtest_filter=HugeHeapChild.WritesItsEnvironment";
      char* argv[] = {self.data(), filter.data(), nullptr};
      RestartWithHugePageHeap(argv);
      WriteOut(out.c_str(), "not restarted");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(vtest::ReadFile(out), c.expected);
  }
}
