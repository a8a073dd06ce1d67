#include "hosts/Spool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

const UtcSeconds kTime{std::chrono::seconds(1798090212)};  // 2026-12-24T05:30:12Z
const SpoolName kName{kTime, 3, "MO-ZARN.APP"};

// The names in the directory.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string TemporaryName(unsigned n) {
  return ".zarnapp-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
}

// Streams `lines` into a new spool file and commits it under `name`.
FsResult Spool(const std::string& dir, const std::vector<std::string>& lines,
               std::string& finalName, const SpoolName& name = kName) {
  SpoolFile file;
  if (const FsResult r = file.begin(dir); r.condition != FsCondition::Ok) return r;
  for (const auto& line : lines)
    if (const FsResult r = file.write(line); r.condition != FsCondition::Ok) return r;
  return file.commit(name, finalName);
}

TEST(Spool, NamesSortByTimeNodeAndTry) {
  const struct {
    SpoolName name;
    unsigned attempt;
    const char* expected;
  } cases[] = {
      {kName, 0, "20261224T053012Z-n3-MO-ZARN.APP"},
      {kName, 1, "20261224T053012Z-n3.002-MO-ZARN.APP"},
      {kName, 998, "20261224T053012Z-n3.999-MO-ZARN.APP"},
      {{kTime, 0, "\xC3\x89X-ZARN.APP"}, 0, "20261224T053012Z-n0-\xC3\x89X-ZARN.APP"},
      {{kTime, 12, "../-ZARN.APP"}, 0, "20261224T053012Z-n12-.._-ZARN.APP"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpoolFileName(c.name, c.attempt), c.expected);
  // A first try sorts before the later ones of its second.
  EXPECT_LT(SpoolFileName(kName, 0), SpoolFileName(kName, 1));
  EXPECT_LT(SpoolFileName(kName, 1), SpoolFileName(kName, 2));
  EXPECT_LT(SpoolFileName(kName, 998),
            SpoolFileName({kTime + std::chrono::seconds(1), 3, "AA"}, 0));
}

TEST(Spool, AFileStreamedInLandsWholeUnderItsNameAndNothingElse) {
  ScratchDirectory dir("spool");
  SpoolFile file;
  ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
  const std::string line(80, '-');
  for (int i = 0; i < 17; ++i) ASSERT_EQ(file.write(line + "\r\n").condition, FsCondition::Ok);
  // Until the commit there is no final name, only the temporary file.
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{TemporaryName(0)});
  std::string finalName;
  ASSERT_EQ(file.commit(kName, finalName).condition, FsCondition::Ok);
  EXPECT_EQ(finalName, "20261224T053012Z-n3-MO-ZARN.APP");
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{finalName});
  std::string expected;
  for (int i = 0; i < 17; ++i) expected += line + "\r\n";
  EXPECT_EQ(FileBytes(dir.path() / finalName), expected);
}

TEST(Spool, NothingIsEverReplaced) {
  ScratchDirectory dir("spool");
  // What already stands under the first names: an application, a link to a file elsewhere.
  std::ofstream("20261224T053012Z-n3-MO-ZARN.APP") << "first caller";
  std::ofstream("elsewhere") << "not the spool's";
  fs::create_symlink("elsewhere", "20261224T053012Z-n3.002-MO-ZARN.APP");
  std::string second;
  std::string third;
  ASSERT_EQ(Spool(dir.path(), {"second caller"}, second).condition, FsCondition::Ok);
  ASSERT_EQ(Spool(dir.path(), {"third caller"}, third).condition, FsCondition::Ok);
  EXPECT_EQ(second, "20261224T053012Z-n3.003-MO-ZARN.APP");
  EXPECT_EQ(third, "20261224T053012Z-n3.004-MO-ZARN.APP");
  EXPECT_EQ(FileBytes("20261224T053012Z-n3-MO-ZARN.APP"), "first caller");
  EXPECT_EQ(FileBytes("elsewhere"), "not the spool's");
  EXPECT_EQ(FileBytes(second), "second caller");
  EXPECT_EQ(FileBytes(third), "third caller");
}

TEST(Spool, CallersAtOnceWithOneNameEachGetTheirOwnFile) {
  ScratchDirectory dir("spool");
  constexpr int kCallers = 8;
  for (int c = 0; c < kCallers; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string name;
      const std::string text = "caller " + std::to_string(c) + "\n";
      ::_exit(Spool(dir.path(), {text, text, text}, name).condition == FsCondition::Ok ? 0 : 1);
    }
  }
  for (int c = 0; c < kCallers; ++c) {
    int status = 0;
    ASSERT_GT(::wait(&status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> contents;
  for (const auto& name : Listing(dir.path())) {
    EXPECT_TRUE(name.ends_with("-MO-ZARN.APP")) << name;
    contents.insert(FileBytes(dir.path() / name));
  }
  EXPECT_EQ(Listing(dir.path()).size(), static_cast<std::size_t>(kCallers));
  for (int c = 0; c < kCallers; ++c) {
    const std::string text = "caller " + std::to_string(c) + "\n";
    EXPECT_TRUE(contents.contains(text + text + text)) << c;
  }
}

TEST(Spool, ARecordBesideItsApplication) {
  ScratchDirectory dir("spool");
  std::string application;
  ASSERT_EQ(Spool(dir.path(), {"17 lines"}, application).condition, FsCondition::Ok);
  SpoolFile record;
  ASSERT_EQ(record.begin(dir.path()).condition, FsCondition::Ok);
  ASSERT_EQ(record.write("{}\n").condition, FsCondition::Ok);
  ASSERT_EQ(record.commitAs(application + ".json").condition, FsCondition::Ok);
  EXPECT_EQ(FileBytes(application + ".json"), "{}\n");

  // A name that is taken is refused, and the refused file is gone.
  SpoolFile again;
  ASSERT_EQ(again.begin(dir.path()).condition, FsCondition::Ok);
  ASSERT_EQ(again.write("other").condition, FsCondition::Ok);
  EXPECT_EQ(again.commitAs(application + ".json").condition, FsCondition::AccessDenied);
  EXPECT_EQ(FileBytes(application + ".json"), "{}\n");
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{application, application + ".json"}));
}

TEST(Spool, AnAbandonedFileLeavesNothing) {
  ScratchDirectory dir("spool");
  {
    SpoolFile file;
    ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
    ASSERT_EQ(file.write("half an appl").condition, FsCondition::Ok);
  }  // the caller hung up
  EXPECT_TRUE(Listing(dir.path()).empty());

  SpoolFile moved;
  {
    SpoolFile file;
    ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
    moved = std::move(file);
  }
  EXPECT_EQ(Listing(dir.path()).size(), 1u);  // the moved-to file holds it
  moved.abandon();
  EXPECT_TRUE(Listing(dir.path()).empty());
  std::string name;
  EXPECT_EQ(moved.commit(kName, name).condition, FsCondition::Other);
}

TEST(Spool, TemporaryNamesInUseAreLeftAlone) {
  ScratchDirectory dir("spool");
  std::ofstream(TemporaryName(0)) << "a crashed session's";
  fs::create_symlink("target", TemporaryName(1));  // never followed
  SpoolFile file;
  ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
  EXPECT_TRUE(fs::exists(TemporaryName(2)));
  file.abandon();
  EXPECT_EQ(FileBytes(TemporaryName(0)), "a crashed session's");
  EXPECT_FALSE(fs::exists("target"));
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{TemporaryName(0), TemporaryName(1)}));
}

TEST(Spool, RefusalsAreReportedAndLeaveNothing) {
  ScratchDirectory dir("spool");
  std::ofstream("plain-file") << "x";
  std::string name;
  EXPECT_EQ(Spool("missing", {"x"}, name).condition, FsCondition::PathNotFound);
  EXPECT_EQ(Spool("plain-file", {"x"}, name).condition, FsCondition::PathNotFound);

  // A full medium, as the file-size limit makes one.
  fs::create_directory("spool");
  const FsResult full = [&] {
    FileSizeLimit limit(100);
    return Spool("spool", {std::string(1000, 'x')}, name);
  }();
  EXPECT_EQ(full.condition, FsCondition::MediumFull);
  EXPECT_TRUE(Listing("spool").empty());
}

}  // namespace

}  // namespace zarn
