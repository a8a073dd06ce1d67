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
const std::string kFinal = "20261224T053012Z-n3-MO-ZARN.APP";

// The names in the directory.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string TemporaryName(pid_t pid, unsigned n) {
  return ".zarnapp-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

std::string TemporaryName(unsigned n) {
  return TemporaryName(::getpid(), n);
}

// Streams `lines` into a new spool file and gives it the final name `name`.
FsResult Spool(const std::string& dir, const std::vector<std::string>& lines,
               const std::string& name = kFinal) {
  SpoolFile file;
  if (const FsResult r = file.begin(dir); r.condition != FsCondition::Ok) return r;
  for (const auto& line : lines)
    if (const FsResult r = file.write(line); r.condition != FsCondition::Ok) return r;
  if (const FsResult r = file.seal(); r.condition != FsCondition::Ok) return r;
  bool taken = false;
  if (const FsResult r = file.link(name, taken); r.condition != FsCondition::Ok) return r;
  return file.settle();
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
      {{kTime, 12, "../-ZARN.APP"}, 0, "20261224T053012Z-n12-.._-ZARN.APP"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpoolFileName(c.name, c.attempt), c.expected);
  // A first try sorts before the later ones of its second.
  EXPECT_LT(SpoolFileName(kName, 0), SpoolFileName(kName, 1));
  EXPECT_LT(SpoolFileName(kName, 1), SpoolFileName(kName, 2));
  EXPECT_LT(SpoolFileName(kName, 998),
            SpoolFileName({kTime + std::chrono::seconds(1), 3, "AA"}, 0));
}

// The name a local run would write has its high bytes as UTF-8 and its control bytes as they
// are; on disk it is all glyphs in UTF-8, the text the log and the record show.
TEST(Spool, ANameIsTheUtf8OfItsCp437Glyphs) {
  const struct {
    std::string application;
    const char* expected;  // after "20261224T053012Z-n3-"
  } cases[] = {
      {"\x7F\x7F-ZARN.APP", "⌂⌂-ZARN.APP"},
      {"\x01\x1F-ZARN.APP", "☺▼-ZARN.APP"},
      {"\xCD\xB3-ZARN.APP", "═│-ZARN.APP"},
      {"\xC3\x89X-ZARN.APP", "ÉX-ZARN.APP"},   // as ResolveFileName makes a CP437 0x90
      {"\x90X-ZARN.APP", "ÉX-ZARN.APP"},       // not UTF-8: the byte's own glyph
      {"\xC2\x85X-ZARN.APP", "┬àX-ZARN.APP"},  // UTF-8, but no CP437 glyph (a C1 control)
      {std::string("\0/-ZARN.APP", 11), "__-ZARN.APP"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpoolFileName({kTime, 3, c.application}, 0),
              std::string("20261224T053012Z-n3-") + c.expected);
}

TEST(Spool, AFileIsWholeUnderItsTemporaryNameBeforeItGetsAFinalOne) {
  ScratchDirectory dir("spool");
  SpoolFile file;
  ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
  const std::string line(80, '-');
  std::string expected;
  for (int i = 0; i < 17; ++i) {
    ASSERT_EQ(file.write(line + "\r\n").condition, FsCondition::Ok);
    expected += line + "\r\n";
  }
  ASSERT_EQ(file.seal().condition, FsCondition::Ok);
  // Sealed, it is complete, and still has no final name.
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{TemporaryName(0)});
  EXPECT_EQ(FileBytes(TemporaryName(0)), expected);
  EXPECT_TRUE(file.isFree(kFinal));
  bool taken = true;
  ASSERT_EQ(file.link(kFinal, taken).condition, FsCondition::Ok);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(file.isFree(kFinal));
  ASSERT_EQ(file.settle().condition, FsCondition::Ok);
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{kFinal});
  EXPECT_EQ(FileBytes(kFinal), expected);
  // A name it was given can still be taken back, and only while it is this file.
  file.unlink(kFinal);
  EXPECT_TRUE(Listing(dir.path()).empty());
}

TEST(Spool, NothingIsEverReplaced) {
  ScratchDirectory dir("spool");
  // What already stands under the names: an application, a link to a file elsewhere, a link
  // to nothing.
  std::ofstream("first") << "first caller";
  std::ofstream("elsewhere") << "not the spool's";
  fs::create_symlink("elsewhere", "linked");
  fs::create_symlink("nowhere", "dangling");
  SpoolFile file;
  ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
  ASSERT_EQ(file.write("second caller").condition, FsCondition::Ok);
  ASSERT_EQ(file.seal().condition, FsCondition::Ok);
  for (const std::string name : {"first", "linked", "dangling"}) {
    EXPECT_FALSE(file.isFree(name)) << name;
    bool taken = false;
    EXPECT_EQ(file.link(name, taken).condition, FsCondition::AccessDenied) << name;
    EXPECT_TRUE(taken) << name;
    file.unlink(name);  // not this file's: it stays
  }
  EXPECT_EQ(FileBytes("first"), "first caller");
  EXPECT_EQ(FileBytes("elsewhere"), "not the spool's");
  EXPECT_EQ(fs::read_symlink("linked"), "elsewhere");
  EXPECT_FALSE(fs::exists("nowhere"));
  file.abandon();
  EXPECT_EQ(Listing(dir.path()),
            (std::set<std::string>{"first", "elsewhere", "linked", "dangling"}));
}

TEST(Spool, AnAbandonedFileLeavesNothing) {
  ScratchDirectory dir("spool");
  {
    SpoolFile file;
    ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
    ASSERT_EQ(file.write("half an appl").condition, FsCondition::Ok);
  }  // the caller hung up
  EXPECT_TRUE(Listing(dir.path()).empty());
  {
    SpoolFile file;
    ASSERT_EQ(file.begin(dir.path()).condition, FsCondition::Ok);
    ASSERT_EQ(file.write("a whole application").condition, FsCondition::Ok);
    ASSERT_EQ(file.seal().condition, FsCondition::Ok);
  }  // sealed, and the session ended before its good end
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
  EXPECT_EQ(moved.seal().condition, FsCondition::Other);
  bool taken = false;
  EXPECT_EQ(moved.link(kFinal, taken).condition, FsCondition::Other);
  EXPECT_TRUE(Listing(dir.path()).empty());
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
  EXPECT_EQ(Spool("missing", {"x"}).condition, FsCondition::PathNotFound);
  EXPECT_EQ(Spool("plain-file", {"x"}).condition, FsCondition::PathNotFound);

  // A full medium, as the file-size limit makes one.
  fs::create_directory("spool");
  const FsResult full = [&] {
    FileSizeLimit limit(100);
    return Spool("spool", {std::string(1000, 'x')});
  }();
  EXPECT_EQ(full.condition, FsCondition::MediumFull);
  EXPECT_TRUE(Listing("spool").empty());
}

// A process that has ended: its number, reaped.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(Spool, TheSweepRemovesOnlyTheTemporaryFilesOfProcessesThatAreGone) {
  ScratchDirectory dir("spool");
  const pid_t gone = EndedProcess();
  ASSERT_GT(gone, 0);
  const std::string g = std::to_string(gone);
  enum class Kind { File, Link, Directory };
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } cases[] = {
      {TemporaryName(gone, 0), Kind::File, true},
      {TemporaryName(gone, 12), Kind::File, true},
      {TemporaryName(::getpid(), 0), Kind::File, false},   // this process's own
      {TemporaryName(::getppid(), 0), Kind::File, false},  // a process that runs
      {TemporaryName(gone, 1), Kind::Link, false},         // removed only as a regular file
      {TemporaryName(gone, 2), Kind::Directory, false},
      {".zarnapp-0" + g + "-0.tmp", Kind::File, false},
      {".zarnapp-" + g + "-00.tmp", Kind::File, false},
      {".zarnapp-" + g + "-.tmp", Kind::File, false},
      {".zarnapp--" + g + "-0.tmp", Kind::File, false},
      {".zarnapp-+" + g + "-0.tmp", Kind::File, false},
      {".zarnapp-" + g + "-0.tmp.json", Kind::File, false},
      {".zarnapp-" + g + "-0.TMP", Kind::File, false},
      {"zarnapp-" + g + "-0.tmp", Kind::File, false},
      {".zarnapp-" + g + ".tmp", Kind::File, false},
      {".zarnapp-0-0.tmp", Kind::File, false},
      {".zarnapp-99999999999999999999-0.tmp", Kind::File, false},
      {"20261224T053012Z-n3-MO-ZARN.APP", Kind::File, false},
  };
  std::ofstream("target") << "where the link points";
  for (const auto& c : cases) {
    if (c.kind == Kind::File) std::ofstream(c.name) << "left";
    if (c.kind == Kind::Link) fs::create_symlink("target", c.name);
    if (c.kind == Kind::Directory) fs::create_directory(c.name);
  }
  EXPECT_EQ(SweepTemporaries(dir.path()), 2u);
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(c.name)), !c.removed) << c.name;
  EXPECT_EQ(FileBytes("target"), "where the link points");
  EXPECT_EQ(SweepTemporaries("missing"), 0u);
}

}  // namespace

}  // namespace zarn
