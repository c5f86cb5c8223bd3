// Files damaged on the disk: cut short, emptied, their head overwritten,
// replaced by noise or deleted. Each is opened in a process of its own, so
// that a bus error or a crash would show as a signal: a reader gets a
// status and leaves every byte as it found it, a writer gets a status too,
// and a damaged index is one a writer's rebuild makes again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "isam_simple_file.h"
#include "support/damage.h"
#include "support/tempdir.h"

namespace {

constexpr uint32_t kRecords = 3000;

using vtest::Damage;

struct Case {
  const char* name;
  Damage damage;
  const char* env;  // ".dat" or ".idx"
  int reader;       // the status of a read-only open
  int writer;       // the status of a writable open
};

const Case kCases[] = {
    {"data cut to half", Damage::kCutToHalf, ".dat", ISAM_DAMAGED, ISAM_DAMAGED},
    {"data cut to nothing", Damage::kCutToNothing, ".dat", ISAM_DAMAGED, ISAM_DAMAGED},
    {"data head overwritten", Damage::kHeadOverwritten, ".dat", ISAM_DAMAGED, ISAM_DAMAGED},
    {"data noise", Damage::kNoise, ".dat", ISAM_DAMAGED, ISAM_DAMAGED},
    {"data deleted", Damage::kDeleted, ".dat", ISAM_DAMAGED, ISAM_FILE_NOT_FOUND},
    {"index cut to half", Damage::kCutToHalf, ".idx", ISAM_DAMAGED, ISAM_NOT_CLOSED},
    {"index cut to nothing", Damage::kCutToNothing, ".idx", ISAM_DAMAGED, ISAM_NOT_CLOSED},
    {"index head overwritten", Damage::kHeadOverwritten, ".idx", ISAM_DAMAGED, ISAM_NOT_CLOSED},
    {"index noise", Damage::kNoise, ".idx", ISAM_DAMAGED, ISAM_NOT_CLOSED},
    {"index deleted", Damage::kDeleted, ".idx", ISAM_DAMAGED, ISAM_NOT_CLOSED},
};

// Runs body in a child with the store started; its status is the child's
// exit status, -signal when a signal ended it.
template <class Body>
int InChild(Body body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (INTISAM(10, 97, 4) != 0) _exit(250);
    int st = body();
    CLISAM();
    _exit(st);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Opens the file and reads every record through each index; the status of
// the open, or 200 when a record is missing.
int OpenAndRead(const std::string& base, bool readOnly) {
  vtest::SimpleFile f(base, -1, readOnly);
  int st = OPNIFIL(&f.ifil);
  if (st != 0) return st;
  for (uint32_t id = 1; id <= kRecords; ++id)
    if (f.find(id) != 0) return 200;
  return CLIFIL(&f.ifil);
}

TEST(DamagedFile, IsAStatusNeverASignalAndAReaderChangesNothing) {
  vtest::TempDir dir;
  std::string pristine = dir.path() + "/pristine";
  ASSERT_EQ(InChild([&] {
              vtest::SimpleFile f(pristine);
              if (CREIFIL(&f.ifil) != 0) return 1;
              for (uint32_t id = 1; id <= kRecords; ++id)
                if (f.add(id, id % 7) != 0) return 2;
              return CLIFIL(&f.ifil) == 0 ? 0 : 3;
            }),
            0);
  const std::string datBytes = vtest::ReadFile(pristine + ".dat"), idxBytes = vtest::ReadFile(pristine + ".idx");
  ASSERT_GT(datBytes.size(), 4 * 4096u);
  ASSERT_GT(idxBytes.size(), 4 * 4096u);

  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string base = dir.path() + "/f" + std::to_string(n++);
    ASSERT_TRUE(vtest::WriteFile(base + ".dat", datBytes));
    ASSERT_TRUE(vtest::WriteFile(base + ".idx", idxBytes));
    ASSERT_TRUE(vtest::Harm(base + c.env, c.damage));
    bool present = vtest::Exists(base + c.env);
    std::string harmed = present ? vtest::ReadFile(base + c.env) : "";
    const auto before = vtest::FilesBelow(dir.path());

    EXPECT_EQ(InChild([&] { return OpenAndRead(base, true); }), c.reader);
    // The reader wrote nothing, made nothing, mended nothing.
    EXPECT_EQ(vtest::Exists(base + c.env), present);
    if (present) EXPECT_TRUE(vtest::ReadFile(base + c.env) == harmed) << "the reader changed the file";
    EXPECT_TRUE(vtest::FilesBelow(dir.path()) == before) << "the reader changed the directory";
    EXPECT_FALSE(vtest::Exists(base + c.env + "-lock"));

    EXPECT_EQ(InChild([&] { return OpenAndRead(base, false); }), c.writer);
    if (c.writer == ISAM_NOT_CLOSED) {
      // The records are whole: the rebuild makes the index again.
      EXPECT_EQ(InChild([&] {
                  vtest::SimpleFile f(base);
                  int st = RBLIFIL(&f.ifil);
                  return st ? st : OpenAndRead(base, true);
                }),
                0);
    }
  }
}

}  // namespace
