#include "hosts/DirectorySpool.h"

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
const std::string kFirst = "20261224T053012Z-n3-MO-ZARN.APP";
const std::string kSecond = "20261224T053012Z-n3.002-MO-ZARN.APP";

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The record a test spool writes beside `entry`.
std::string RecordFor(const DirectorySpool::Entry& entry) {
  return "record of " + entry.fileName + " at " +
         std::to_string(entry.time.time_since_epoch().count()) + "\n";
}

std::string RecordText(const std::string& fileName) {
  return RecordFor({fileName, kTime});
}

// The names that are not temporary files.
std::set<std::string> FinalNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& name : Listing(dir))
    if (!name.starts_with(".zarnapp-")) names.insert(name);
  return names;
}

class DirectorySpoolTest : public ::testing::Test {
 protected:
  DirectorySpoolTest() { fs::create_directory("spool"); }

  // Begins, writes and commits `bytes` as `name`; the condition of the step refused.
  FsCondition Commit(const std::string& bytes, const std::string& name = "MO-ZARN.APP") {
    FsResult r = spool.begin();
    if (r.condition == FsCondition::Ok) r = spool.write(bytes);
    if (r.condition == FsCondition::Ok) r = spool.commit(name);
    return r.condition;
  }

  // The same, and placed: the application's name in the spool; empty when refused.
  std::string Spool(const std::string& bytes, const std::string& name = "MO-ZARN.APP") {
    DirectorySpool::Entry placed;
    if (Commit(bytes, name) != FsCondition::Ok || spool.place(placed).condition != FsCondition::Ok)
      return {};
    return placed.fileName;
  }

  ScratchDirectory scratch{"zarn-directory-spool"};
  UtcSeconds now = kTime;
  DirectorySpool spool{"spool", 3, [this] { return now; }, RecordFor};
};

TEST_F(DirectorySpoolTest, AnApplicationAndItsRecordGetTheirFinalNamesOnlyWhenPlaced) {
  ASSERT_EQ(spool.begin().condition, FsCondition::Ok);
  ASSERT_EQ(spool.write("first").condition, FsCondition::Ok);
  EXPECT_FALSE(spool.committed());
  ASSERT_EQ(spool.commit("MO-ZARN.APP").condition, FsCondition::Ok);
  ASSERT_TRUE(spool.committed());
  EXPECT_EQ(spool.committed()->fileName, kFirst);
  EXPECT_EQ(spool.committed()->time, kTime);
  // Committed: both complete under temporary names, nothing under a final one.
  EXPECT_EQ(FinalNames("spool"), std::set<std::string>{});
  std::multiset<std::string> temporaries;
  for (const auto& name : Listing("spool")) temporaries.insert(FileBytes("spool/" + name));
  EXPECT_EQ(temporaries, (std::multiset<std::string>{"first", RecordText(kFirst)}));

  DirectorySpool::Entry placed;
  ASSERT_EQ(spool.place(placed).condition, FsCondition::Ok);
  EXPECT_EQ(placed.fileName, kFirst);
  EXPECT_EQ(placed.time, kTime);
  EXPECT_FALSE(spool.committed());
  EXPECT_EQ(Listing("spool"), (std::set<std::string>{kFirst, kFirst + ".json"}));
  EXPECT_EQ(FileBytes("spool/" + kFirst), "first");
  EXPECT_EQ(FileBytes("spool/" + kFirst + ".json"), RecordText(kFirst));

  // The same name in the same second: a try of its own.
  EXPECT_EQ(Spool("second"), kSecond);
  EXPECT_EQ(FileBytes("spool/" + kSecond), "second");
  EXPECT_EQ(FileBytes("spool/" + kSecond + ".json"), RecordText(kSecond));
  EXPECT_EQ(Listing("spool").size(), 4u);
}

TEST_F(DirectorySpoolTest, OneFileAtATime) {
  ASSERT_EQ(spool.begin().condition, FsCondition::Ok);
  ASSERT_EQ(spool.write("one").condition, FsCondition::Ok);
  EXPECT_EQ(spool.begin().condition, FsCondition::NoFreeHandle);
  ASSERT_EQ(spool.write(" file").condition, FsCondition::Ok);
  ASSERT_EQ(spool.commit("MO-ZARN.APP").condition, FsCondition::Ok);
  // Committed and not yet placed, it is still the one.
  EXPECT_EQ(spool.begin().condition, FsCondition::NoFreeHandle);
  DirectorySpool::Entry placed;
  ASSERT_EQ(spool.place(placed).condition, FsCondition::Ok);
  EXPECT_EQ(FileBytes("spool/" + placed.fileName), "one file");
  // Once placed, withdrawn or abandoned, the next may begin.
  ASSERT_EQ(spool.begin().condition, FsCondition::Ok);
  spool.abandon();
  ASSERT_EQ(Commit("withdrawn"), FsCondition::Ok);
  spool.withdraw();
  EXPECT_EQ(Listing("spool").size(), 2u);
  EXPECT_EQ(Spool("next"), kSecond);
}

TEST_F(DirectorySpoolTest, ARefusalLeavesNothingAndTheSpoolReady) {
  EXPECT_EQ(DirectorySpool(
                "missing", 3, [] { return kTime; }, RecordFor)
                .begin()
                .condition,
            FsCondition::PathNotFound);
  EXPECT_EQ(spool.commit("MO-ZARN.APP").condition, FsCondition::Other) << "nothing begun";
  DirectorySpool::Entry placed;
  EXPECT_EQ(spool.place(placed).condition, FsCondition::Other) << "nothing committed";

  // A full medium, as the file-size limit makes one: for the application, or for its record
  // alone, which fails the commit just the same.
  for (const std::size_t size : {1000, 20}) {
    const FsCondition full = [&] {
      FileSizeLimit limit(40);
      return Commit(std::string(size, 'x'));
    }();
    EXPECT_EQ(full, FsCondition::MediumFull) << size;
    EXPECT_TRUE(Listing("spool").empty()) << size;
    EXPECT_FALSE(spool.committed()) << size;
  }
  EXPECT_EQ(Spool("after"), kFirst);
}

// Whatever stands under either name at the commit: the first try with both free.
TEST_F(DirectorySpoolTest, BothNamesAreChosenFreeAtTheCommitAndNothingIsReplaced) {
  enum class Kind { File, DanglingLink, Directory };
  const struct {
    std::string name;
    Kind kind;
  } cases[] = {
      {kFirst + ".json", Kind::File},
      {kFirst + ".json", Kind::DanglingLink},
      {kFirst, Kind::DanglingLink},
      {kFirst, Kind::Directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("spool");
    fs::create_directory("spool");
    const fs::path planted = "spool/" + c.name;
    if (c.kind == Kind::File) std::ofstream(planted) << "not ours";
    if (c.kind == Kind::DanglingLink) fs::create_symlink("../nowhere", planted);
    if (c.kind == Kind::Directory) fs::create_directory(planted);
    ASSERT_EQ(Commit("ours"), FsCondition::Ok);
    EXPECT_EQ(spool.committed()->fileName, kSecond);
    DirectorySpool::Entry placed;
    ASSERT_EQ(spool.place(placed).condition, FsCondition::Ok);
    EXPECT_EQ(placed.fileName, kSecond);
    EXPECT_EQ(FinalNames("spool"), (std::set<std::string>{c.name, kSecond, kSecond + ".json"}));
    EXPECT_EQ(FileBytes("spool/" + kSecond + ".json"), RecordText(kSecond));
    if (c.kind == Kind::File) {
      EXPECT_EQ(FileBytes(planted), "not ours");
    }
    EXPECT_FALSE(fs::exists("nowhere"));
  }
}

// Another process takes a name between the commit and the placing: both move on to the next
// try, the record written again to name its application.
TEST_F(DirectorySpoolTest, ANameTakenBeforeThePlacingMovesBothToTheNextTry) {
  for (const std::string& taken : {kFirst, kFirst + ".json"}) {
    SCOPED_TRACE(taken);
    fs::remove_all("spool");
    fs::create_directory("spool");
    ASSERT_EQ(Commit("ours"), FsCondition::Ok);
    ASSERT_EQ(spool.committed()->fileName, kFirst);
    std::ofstream("spool/" + taken) << "theirs";
    DirectorySpool::Entry placed;
    ASSERT_EQ(spool.place(placed).condition, FsCondition::Ok);
    EXPECT_EQ(placed.fileName, kSecond);
    EXPECT_EQ(Listing("spool"), (std::set<std::string>{taken, kSecond, kSecond + ".json"}));
    EXPECT_EQ(FileBytes("spool/" + taken), "theirs");
    EXPECT_EQ(FileBytes("spool/" + kSecond), "ours");
    EXPECT_EQ(FileBytes("spool/" + kSecond + ".json"), RecordText(kSecond));
  }
}

TEST_F(DirectorySpoolTest, WhenNoTryIsLeftAtThePlacingNothingIsKept) {
  ASSERT_EQ(Commit("ours"), FsCondition::Ok);
  for (unsigned attempt = 0; attempt < kSpoolNameAttempts; ++attempt)
    std::ofstream("spool/" + SpoolFileName({kTime, 3, "MO-ZARN.APP"}, attempt) + ".json")
        << "theirs";
  DirectorySpool::Entry placed;
  EXPECT_EQ(spool.place(placed).condition, FsCondition::AccessDenied);
  EXPECT_FALSE(spool.committed());
  EXPECT_EQ(Listing("spool").size(), kSpoolNameAttempts) << "theirs alone";
  for (const auto& name : Listing("spool")) EXPECT_EQ(FileBytes("spool/" + name), "theirs");
}

TEST_F(DirectorySpoolTest, AWithdrawnApplicationNeverHadAFinalName) {
  ASSERT_EQ(Commit("ours"), FsCondition::Ok);
  spool.withdraw();
  EXPECT_TRUE(Listing("spool").empty());
  EXPECT_FALSE(spool.committed());
  {
    DirectorySpool other{"spool", 3, [] { return kTime; }, RecordFor};
    ASSERT_EQ(other.begin().condition, FsCondition::Ok);
    ASSERT_EQ(other.write("ours").condition, FsCondition::Ok);
    ASSERT_EQ(other.commit("MO-ZARN.APP").condition, FsCondition::Ok);
  }  // the session ended without a word
  EXPECT_TRUE(Listing("spool").empty());
}

// Callers on one node with one abbreviation, in one second, all committed before any places:
// each application lands whole under a name of its own, with its own record beside it.
TEST_F(DirectorySpoolTest, FiftyCallersAtOnceGetAnApplicationEach) {
  constexpr int kCallers = 50;
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  for (int c = 0; c < kCallers; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      DirectorySpool own{"spool", 3, [] { return kTime; }, RecordFor};
      const std::string text = "caller " + std::to_string(c) + "\n";
      FsResult r = own.begin();
      if (r.condition == FsCondition::Ok) r = own.write(text + text + text);
      if (r.condition == FsCondition::Ok) r = own.commit("MO-ZARN.APP");
      const bool committed = r.condition == FsCondition::Ok;
      char byte = committed ? 'c' : 'x';
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 0 || !committed)
        ::_exit(1);
      DirectorySpool::Entry placed;
      ::_exit(own.place(placed).condition == FsCondition::Ok ? 0 : 1);
    }
  }
  ::close(ready[1]);
  ::close(go[0]);
  for (int c = 0; c < kCallers; ++c) {
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'c');
  }
  ::close(go[1]);  // all of them place at once
  ::close(ready[0]);
  for (int c = 0; c < kCallers; ++c) {
    int status = 0;
    ASSERT_GT(::wait(&status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::set<std::string> names = Listing("spool");
  EXPECT_EQ(names.size(), 2u * kCallers);
  std::set<std::string> contents;
  for (const auto& name : names) {
    if (name.ends_with(".json")) continue;
    EXPECT_TRUE(name.ends_with("-MO-ZARN.APP")) << name;
    EXPECT_EQ(FileBytes("spool/" + name + ".json"), RecordText(name)) << name;
    contents.insert(FileBytes("spool/" + name));
  }
  for (int c = 0; c < kCallers; ++c) {
    const std::string text = "caller " + std::to_string(c) + "\n";
    EXPECT_TRUE(contents.contains(text + text + text)) << c;
  }
}

}  // namespace

}  // namespace zarn
