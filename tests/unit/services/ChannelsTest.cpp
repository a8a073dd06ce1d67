#include "services/Channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/RunTimeError.h"
#include "tests/support/ErrorNumbers.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScratchDirectory.h"

namespace fs = std::filesystem;

namespace {

// The real file system, with a log of the requests a channel makes. A file given room takes
// that many bytes in all; writes beyond it come back short. A name marked unwritable is
// refused once it exists (as a read-only file is, to anyone but root), and hooks run around
// the create, where another process could take the name.
class RecordingFileSystem : public FileSystem {
 public:
  FsResult openForWrite(const std::string& name, Handle& handle) override {
    const FsResult r = real.openForWrite(name, handle);
    if (r.condition == FsCondition::Ok && unwritable.contains(name)) {
      (void)real.close(handle);
      return {FsCondition::AccessDenied};
    }
    names[handle] = name;
    return r;
  }
  FsResult create(const std::string& name, FileId& created) override {
    if (beforeCreate) beforeCreate();
    const FsResult r = real.create(name, created);
    if (afterCreate) afterCreate();
    return r;
  }
  void removeCreated(const std::string& name, const FileId& created) override {
    real.removeCreated(name, created);
  }
  FsResult truncateToZero(Handle handle) override {
    log += "cut ";
    return real.truncateToZero(handle);
  }
  FsResult write(Handle handle, std::string_view bytes) override {
    log += "write" + std::to_string(bytes.size()) + " ";
    const auto limited = room.find(names[handle]);
    if (limited != room.end()) {
      bytes = bytes.substr(0, std::min(bytes.size(), limited->second));
      limited->second -= bytes.size();
    }
    return real.write(handle, bytes);
  }
  FsResult close(Handle handle) override {
    log += "close ";
    return real.close(handle);
  }

  FileSystem& real = PosixFileSystem();
  std::string log;
  std::map<std::string, std::size_t> room;
  std::set<std::string> unwritable;
  std::function<void()> beforeCreate, afterCreate;

 private:
  std::map<Handle, std::string> names;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The error the action raised; none when it raised none.
std::optional<ErrorNumber> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunTimeError& e) {
    return e.number;
  }
  return std::nullopt;
}

class ChannelsTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch{"zarn-channels"};
  RecordingFileSystem files;
  MemoryMachine mm{{}, files};
  Machine& m = mm.machine;
};

TEST_F(ChannelsTest, FreeNumberIsTheLowestNotOpen) {
  const struct {
    std::vector<int> open;
    int expected;
  } cases[] = {{{}, 1}, {{2, 3}, 1}, {{1, 2, 3}, 4}, {{1, 3}, 2}};
  for (const auto& c : cases) {
    for (const int n : c.open) OpenOutputChannel(m, "CON", n);
    EXPECT_EQ(FreeChannelNumber(m), c.expected);
    CloseAllChannels(m);
  }
}

TEST_F(ChannelsTest, RefusedOpensAndPrintsLeaveTheTableAsItWas) {
  WriteFile("A.TXT", "");
  const struct {
    const char* what;
    std::function<void(Machine&)> action;
    ErrorNumber error;
  } cases[] = {
      {"empty name", [](Machine& m) { OpenOutputChannel(m, "", 5); },
       ErrorNumber::BadFileNameOrNumber},
      {"number 0", [](Machine& m) { OpenOutputChannel(m, "CON", 0); },
       ErrorNumber::BadFileNameOrNumber},
      {"number 256", [](Machine& m) { OpenOutputChannel(m, "CON", 256); },
       ErrorNumber::BadFileNameOrNumber},
      {"number in use", [](Machine& m) { OpenOutputChannel(m, "CON", 1); },
       ErrorNumber::FileAlreadyOpen},
      {"file open elsewhere", [](Machine& m) { OpenOutputChannel(m, "a.txt", 5); },
       ErrorNumber::FileAlreadyOpen},
      {"name before number", [](Machine& m) { OpenOutputChannel(m, "a*", 0); },
       ErrorNumber::BadFileName},
      {"print on a closed number", [](Machine& m) { PrintToChannel(m, 5, {"x"}, true); },
       ErrorNumber::BadFileNameOrNumber},
      {"print on number 0", [](Machine& m) { PrintToChannel(m, 0, {"x"}, true); },
       ErrorNumber::BadFileNameOrNumber},
  };
  OpenOutputChannel(m, "CON", 1);
  OpenOutputChannel(m, "A.TXT", 2);
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { c.action(m); }), c.error) << c.what;
    EXPECT_EQ(m.channels.size(), 2u) << c.what;
  }
  EXPECT_EQ(mm.host.consoleBytes, 0) << "a refused print writes nothing";
}

TEST_F(ChannelsTest, ClosingANumberThatIsNotOpenDoesNothing) {
  OpenOutputChannel(m, "CON", 2);
  CloseChannels(m, {7});
  CloseChannels(m, {1});
  EXPECT_EQ(m.channels.size(), 1u);
  CloseChannels(m, {});
  EXPECT_TRUE(m.channels.empty());
}

TEST_F(ChannelsTest, ConsoleChannelsShareTheConsoleAndCreateNoFile) {
  OpenOutputChannel(m, "CON", 1);
  OpenOutputChannel(m, "con", 2);
  PrintToChannel(m, 1, {"AB"}, false);
  PrintToChannel(m, 2, {"C", "D"}, true);
  EXPECT_EQ(mm.row(1).substr(0, 5), "ABCD ");
  EXPECT_EQ(m.screen.cursor(), (Position{2, 1}));
  EXPECT_EQ(mm.host.consoleBytes, 6);
  EXPECT_FALSE(fs::exists("CON"));
  EXPECT_FALSE(fs::exists("con"));
}

// A file finds no directory to be created in; the console needs none.
TEST_F(ChannelsTest, ConsoleOpensWhereTheCurrentDirectoryIsGone) {
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(fs::current_path());
  OpenOutputChannel(m, "CON", 1);
  EXPECT_TRUE(m.channels.at(1).console);
  EXPECT_EQ(ErrorOf([&] { OpenOutputChannel(m, "MO-ZARN.APP", 2); }), ErrorNumber::PathNotFound);
  fs::current_path(scratch.path());
}

TEST_F(ChannelsTest, ConsoleReceivesEveryByteOfAStatementUnbroken) {
  const struct {
    std::string text;
    std::vector<std::string> rows;  // without trailing blanks
    long bytes;
    Position cursor;
  } cases[] = {
      {"", {""}, 2, {2, 1}},
      {"a\x1A"
       "b",
       {"ab"},
       4,
       {2, 1}},  // Ctrl-Z is dropped on a device
      {std::string(170, 'x'),
       {std::string(80, 'x'), std::string(80, 'x'), "xxxxxxxxxx", ""},
       172,
       {4, 1}},
  };
  for (const auto& c : cases) {
    MemoryMachine fresh{{}, files};
    OpenOutputChannel(fresh.machine, "CON", 1);
    PrintToChannel(fresh.machine, 1, {c.text}, true);
    EXPECT_EQ(fresh.host.consoleBytes, c.bytes) << c.text.size();
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      std::string row = fresh.row(static_cast<int>(r) + 1);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(row, c.rows[r]) << c.text.size() << " row " << r + 1;
    }
    EXPECT_EQ(fresh.machine.screen.cursor(), c.cursor) << c.text.size();
  }
}

TEST_F(ChannelsTest, FileReceivesWholeBlocksAndTheRestAtClose) {
  const struct {
    std::size_t printed;
    std::string whilePrinting;
    std::string atClose;
  } cases[] = {
      {0, "", "cut write2 close "},      // an empty text still ends its line
      {510, "", "cut write512 close "},  // 510 bytes and CR LF fill one block exactly
      {511, "cut write512 ", "write1 close "},
      {1300, "cut write512 write512 ", "write278 close "},
  };
  for (const auto& c : cases) {
    files.log.clear();
    OpenOutputChannel(m, "BLOCKS", 1);
    PrintToChannel(m, 1, {std::string(c.printed, 'x')}, true);
    EXPECT_EQ(files.log, c.whilePrinting) << c.printed;
    files.log.clear();
    CloseChannels(m, {1});
    EXPECT_EQ(files.log, c.atClose) << c.printed;
  }
}

TEST_F(ChannelsTest, FileHoldsExactlyTheBytesWritten) {
  const struct {
    const char* what;
    std::string before;  // empty: no file yet
    std::vector<std::string> lines;
    std::string after;
  } cases[] = {
      {"new file", "", {"one", ""}, "one\r\n\r\n"},
      {"longer file replaced", std::string(2000, 'o'), {"new"}, "new\r\n"},
      {"opened and closed", "old content", {}, ""},
      {"Ctrl-Z kept",
       "",
       {"a\x1A"
        "b"},
       "a\x1A"
       "b\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove("OUT.TXT");
    if (!c.before.empty()) WriteFile("OUT.TXT", c.before);
    OpenOutputChannel(m, "out.txt", 1);
    EXPECT_EQ(FileBytes("OUT.TXT"), c.before) << c.what << ": opening alone changes nothing";
    for (const std::string& line : c.lines) PrintToChannel(m, 1, {line}, true);
    CloseChannels(m, {1});
    EXPECT_EQ(FileBytes("OUT.TXT"), c.after) << c.what;
  }
}

// A refused open removes the file only when this open created it, and only while the name
// is still that file: whatever another process put there stays.
TEST_F(ChannelsTest, RefusedOpenLeavesNoFileOfItsOwnAndEveryOtherInPlace) {
  const auto takeName = [] { WriteFile("OUT.TXT", "theirs"); };
  const auto replaceFile = [] {
    WriteFile("OTHER", "theirs");
    fs::rename("OTHER", "OUT.TXT");
  };
  const struct {
    const char* what;
    std::optional<std::string> before;
    std::function<void()> beforeCreate, afterCreate;
    std::optional<std::string> after;  // none: no file is left
  } cases[] = {
      {"created by this open", {}, {}, {}, {}},
      {"there before", "old", {}, {}, "old"},
      {"taken before the create", {}, takeName, {}, "theirs"},
      {"replaced before the second open", {}, {}, replaceFile, "theirs"},
  };
  files.unwritable = {"OUT.TXT"};
  for (const auto& c : cases) {
    fs::remove("OUT.TXT");
    if (c.before) WriteFile("OUT.TXT", *c.before);
    files.beforeCreate = c.beforeCreate;
    files.afterCreate = c.afterCreate;
    EXPECT_EQ(ErrorOf([&] { OpenOutputChannel(m, "out.txt", 1); }),
              ErrorNumber::PathFileAccessError)
        << c.what;
    EXPECT_TRUE(m.channels.empty()) << c.what;
    EXPECT_EQ(fs::exists("OUT.TXT"), c.after.has_value()) << c.what;
    if (c.after) {
      EXPECT_EQ(FileBytes("OUT.TXT"), *c.after) << c.what;
    }
  }
}

TEST_F(ChannelsTest, ShortWriteIsDiskFullAndNothingMoreIsWritten) {
  files.room["FULL"] = 600;
  OpenOutputChannel(m, "FULL", 1);
  EXPECT_EQ(ErrorOf([&] { PrintToChannel(m, 1, {std::string(1100, 'x')}, false); }),
            ErrorNumber::DiskFull);
  EXPECT_EQ(files.log, "cut write512 write512 ");
  files.room.clear();
  files.log.clear();
  PrintToChannel(m, 1, {std::string(1100, 'y')}, true);
  CloseChannels(m, {1});
  EXPECT_EQ(files.log, "close ");
  EXPECT_EQ(FileBytes("FULL"), std::string(600, 'x'));
}

TEST_F(ChannelsTest, ClosingAllWritesWhatIsBufferedAndClosesTheRestAfterAFailure) {
  OpenOutputChannel(m, "A", 1);
  OpenOutputChannel(m, "CON", 2);
  OpenOutputChannel(m, "B", 3);
  PrintToChannel(m, 1, {"lost"}, true);
  PrintToChannel(m, 3, {"kept"}, true);
  files.room["A"] = 0;
  EXPECT_EQ(ErrorOf([&] { CloseAllChannels(m); }), ErrorNumber::DiskFull);
  EXPECT_TRUE(m.channels.empty());
  // Channel 3 was closed after channel 1 failed, with its bytes offered once.
  EXPECT_EQ(files.log, "cut write6 close cut write6 close ");
  EXPECT_EQ(FileBytes("A"), "");
  EXPECT_EQ(FileBytes("B"), "kept\r\n");
}

}  // namespace
