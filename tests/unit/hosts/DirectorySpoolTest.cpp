#include "hosts/DirectorySpool.h"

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

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class DirectorySpoolTest : public ::testing::Test {
 protected:
  DirectorySpoolTest() { fs::create_directory("spool"); }

  // Begins, writes and commits `bytes` as `name`; the condition of the step refused.
  FsCondition Spool(const std::string& bytes, const std::string& name = "MO-ZARN.APP") {
    FsResult r = spool.begin();
    if (r.condition == FsCondition::Ok) r = spool.write(bytes);
    if (r.condition == FsCondition::Ok) r = spool.commit(name);
    return r.condition;
  }

  ScratchDirectory scratch{"zarn-directory-spool"};
  // Each reading of the clock is a second later: the name takes the time of the commit.
  UtcSeconds now = kTime;
  DirectorySpool spool{"spool", 3, [this] { return now++; }};
};

TEST_F(DirectorySpoolTest, EachApplicationGetsANameOfItsOwnAndIsRemembered) {
  ASSERT_EQ(spool.begin().condition, FsCondition::Ok);
  ASSERT_EQ(spool.write("first").condition, FsCondition::Ok);
  EXPECT_FALSE(spool.committed());
  ASSERT_EQ(spool.commit("MO-ZARN.APP").condition, FsCondition::Ok);
  ASSERT_TRUE(spool.committed());
  EXPECT_EQ(spool.committed()->fileName, "20261224T053012Z-n3-MO-ZARN.APP");
  EXPECT_EQ(spool.committed()->time, kTime);

  // The same name in the same second: a try of its own.
  now = kTime;
  ASSERT_EQ(Spool("second"), FsCondition::Ok);
  EXPECT_EQ(spool.committed()->fileName, "20261224T053012Z-n3.002-MO-ZARN.APP");
  EXPECT_EQ(Listing("spool"), (std::set<std::string>{"20261224T053012Z-n3-MO-ZARN.APP",
                                                     "20261224T053012Z-n3.002-MO-ZARN.APP"}));
  EXPECT_EQ(FileBytes("spool/20261224T053012Z-n3-MO-ZARN.APP"), "first");
  EXPECT_EQ(FileBytes("spool/20261224T053012Z-n3.002-MO-ZARN.APP"), "second");
}

TEST_F(DirectorySpoolTest, OneFileAtATime) {
  ASSERT_EQ(spool.begin().condition, FsCondition::Ok);
  ASSERT_EQ(spool.write("one").condition, FsCondition::Ok);
  EXPECT_EQ(spool.begin().condition, FsCondition::NoFreeHandle);
  ASSERT_EQ(spool.write(" file").condition, FsCondition::Ok);
  ASSERT_EQ(spool.commit("MO-ZARN.APP").condition, FsCondition::Ok);
  EXPECT_EQ(FileBytes("spool/" + spool.committed()->fileName), "one file");
  // Once committed, or abandoned, the next may begin.
  ASSERT_EQ(spool.begin().condition, FsCondition::Ok);
  spool.abandon();
  EXPECT_EQ(Listing("spool").size(), 1u);
  EXPECT_EQ(Spool("next"), FsCondition::Ok);
}

TEST_F(DirectorySpoolTest, ARefusalLeavesNothingAndTheSpoolReady) {
  EXPECT_EQ(DirectorySpool("missing", 3, [] { return kTime; }).begin().condition,
            FsCondition::PathNotFound);
  EXPECT_EQ(spool.commit("MO-ZARN.APP").condition, FsCondition::Other) << "nothing begun";

  // A full medium, as the file-size limit makes one.
  const FsCondition full = [&] {
    FileSizeLimit limit(100);
    return Spool(std::string(1000, 'x'));
  }();
  EXPECT_EQ(full, FsCondition::MediumFull);
  EXPECT_TRUE(Listing("spool").empty());
  EXPECT_FALSE(spool.committed());
  EXPECT_EQ(Spool("after"), FsCondition::Ok);
}

TEST_F(DirectorySpoolTest, WithdrawingRemovesTheApplicationOnlyWhileItIsOurs) {
  ASSERT_EQ(Spool("ours"), FsCondition::Ok);
  spool.withdraw();
  EXPECT_TRUE(Listing("spool").empty());
  EXPECT_FALSE(spool.committed());

  ASSERT_EQ(Spool("ours"), FsCondition::Ok);
  const fs::path name = "spool/" + spool.committed()->fileName;
  std::ofstream("theirs") << "theirs";
  fs::rename("theirs", name);
  spool.withdraw();
  EXPECT_EQ(FileBytes(name), "theirs");
}

}  // namespace

}  // namespace zarn
