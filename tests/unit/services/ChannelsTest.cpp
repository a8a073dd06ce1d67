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

#include "core/ApplicationSpool.h"
#include "hosts/PosixFileSystem.h"
#include "services/Ending.h"
#include "services/RunTimeError.h"
#include "tests/support/ErrorNumbers.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScratchDirectory.h"

namespace zarn {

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

namespace {

// A spool in memory that keeps to the contract: a refusal leaves nothing begun. It logs each
// call, and refuses the step it is told to with the condition it is given.
class MemorySpool : public ApplicationSpool {
 public:
  enum class Step { None, Begin, Write, Commit };

  FsResult begin() override {
    log += "begin ";
    if (refuse == Step::Begin) return {refusal};
    if (begun) return {FsCondition::NoFreeHandle};
    begun = true;
    return {};
  }
  FsResult write(std::string_view bytes) override {
    log += "write" + std::to_string(bytes.size()) + " ";
    if (!begun) return {FsCondition::Other};
    if (refuse == Step::Write) return drop(refusal);
    pending += bytes;
    return {FsCondition::Ok, bytes.size()};
  }
  FsResult commit(const std::string& name) override {
    log += "commit " + name + " ";
    if (!begun) return {FsCondition::Other};
    if (refuse == Step::Commit) return drop(refusal);
    committed[name] = pending;
    drop(FsCondition::Ok);
    return {};
  }
  void abandon() override {
    log += "abandon ";
    drop(FsCondition::Ok);
  }

  bool begun = false;
  std::string pending;
  std::map<std::string, std::string> committed;
  std::string log;
  Step refuse = Step::None;
  FsCondition refusal = FsCondition::Ok;

 private:
  FsResult drop(FsCondition condition) {
    begun = false;
    pending.clear();
    return {condition};
  }
};

// Standard output redirected, so that an error report is read as bytes and ends without a pause.
constexpr StandardStreams kRedirectedOutput{true, false};

// A machine whose file channels go to a MemorySpool; it reaches no file system at all.
class SpooledChannelsTest : public ::testing::Test {
 protected:
  SpooledChannelsTest() { m.spool = &spool; }

  // Runs `steps`, then ends the run as the program does; the exit status.
  int RunAndEnd(const std::function<void()>& steps) {
    std::exception_ptr stop;
    try {
      steps();
    } catch (...) {
      stop = std::current_exception();
    }
    return FinishRun(m, stop);
  }

  MemorySpool spool;
  MemoryMachine mm{kRedirectedOutput};
  Machine& m = mm.machine;
};

TEST_F(SpooledChannelsTest, AFileIsWrittenInBlocksAndCommittedUnderItsResolvedName) {
  OpenOutputChannel(m, "mo-zarn.app", 1);
  PrintToChannel(m, 1, {std::string(1100, 'x')}, true);
  EXPECT_EQ(spool.log, "begin write512 write512 ");
  CloseChannels(m, {1});
  EXPECT_EQ(spool.log, "begin write512 write512 write78 commit MO-ZARN.APP ");
  EXPECT_EQ(spool.committed["MO-ZARN.APP"], std::string(1100, 'x') + "\r\n");
  EXPECT_TRUE(m.channels.empty());
}

TEST_F(SpooledChannelsTest, TheNameAndTheTableAreCheckedBeforeTheSpoolIsAsked) {
  OpenOutputChannel(m, "CON", 2);
  EXPECT_EQ(spool.log, "") << "the console is no file";
  EXPECT_EQ(ErrorOf([&] { OpenOutputChannel(m, "m.-ZARN.APP", 1); }), ErrorNumber::BadFileName);
  EXPECT_EQ(ErrorOf([&] { OpenOutputChannel(m, "MO-ZARN.APP", 2); }), ErrorNumber::FileAlreadyOpen);
  EXPECT_EQ(spool.log, "");
  OpenOutputChannel(m, "MO-ZARN.APP", 1);
  EXPECT_EQ(ErrorOf([&] { OpenOutputChannel(m, "mo-zarn.app", 3); }), ErrorNumber::FileAlreadyOpen);
  // A second file while the spool holds one: no handle for it, and the first is untouched.
  EXPECT_EQ(ErrorOf([&] { OpenOutputChannel(m, "XY-ZARN.APP", 3); }), ErrorNumber::TooManyFiles);
  EXPECT_EQ(spool.log, "begin begin ");
  EXPECT_TRUE(spool.begun);
  PrintToChannel(m, 1, {"kept"}, true);
  CloseAllChannels(m);
  EXPECT_EQ(spool.committed["MO-ZARN.APP"], "kept\r\n");
}

// A refusal in the spool is the run-time error a local file would give at the same step; the
// report is shown as ever, and nothing is committed.
TEST_F(SpooledChannelsTest, EachRefusalIsItsRunTimeErrorAndLeavesNothing) {
  using Step = MemorySpool::Step;
  const struct {
    Step step;
    FsCondition condition;
    ErrorNumber error;
    const char* log;
  } cases[] = {
      {Step::Begin, FsCondition::AccessDenied, ErrorNumber::PathFileAccessError, "begin "},
      {Step::Begin, FsCondition::NoRoomForEntry, ErrorNumber::TooManyFiles, "begin "},
      {Step::Begin, FsCondition::PathNotFound, ErrorNumber::PathNotFound, "begin "},
      {Step::Begin, FsCondition::ReadOnlyMedium, ErrorNumber::PermissionDenied, "begin "},
      {Step::Write, FsCondition::MediumFull, ErrorNumber::DiskFull, "begin write512 abandon "},
      {Step::Write, FsCondition::IoError, ErrorNumber::DeviceIoError, "begin write512 abandon "},
      {Step::Commit, FsCondition::MediumFull, ErrorNumber::DiskFull,
       "begin write512 write78 commit MO-ZARN.APP "},
      {Step::Commit, FsCondition::NoRoomForEntry, ErrorNumber::DiskFull,
       "begin write512 write78 commit MO-ZARN.APP "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    MemoryMachine fresh{kRedirectedOutput};
    MemorySpool refusing;
    refusing.refuse = c.step;
    refusing.refusal = c.condition;
    fresh.machine.spool = &refusing;
    Machine& machine = fresh.machine;
    std::optional<ErrorNumber> error;
    std::exception_ptr stop;
    try {
      OpenOutputChannel(machine, "MO-ZARN.APP", 1);
      PrintToChannel(machine, 1, {std::string(588, 'x')}, true);
      CloseChannels(machine, {1});
    } catch (const RunTimeError& e) {
      error = e.number;
      stop = std::current_exception();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(FinishRun(machine, stop), 1);
    EXPECT_EQ(refusing.log, c.log);
    EXPECT_FALSE(refusing.begun);
    EXPECT_TRUE(refusing.committed.empty());
    EXPECT_TRUE(machine.channels.empty());
    EXPECT_TRUE(fresh.host.standardOutput.starts_with("\r\n" + std::string(ErrorMessage(c.error)) +
                                                      " in module"))
        << fresh.host.standardOutput;
  }
}

TEST_F(SpooledChannelsTest, AChannelWhoseWriteFailedIsAbandonedAtItsClose) {
  spool.refuse = MemorySpool::Step::Write;
  spool.refusal = FsCondition::MediumFull;
  OpenOutputChannel(m, "MO-ZARN.APP", 1);
  EXPECT_EQ(ErrorOf([&] { PrintToChannel(m, 1, {std::string(600, 'x')}, true); }),
            ErrorNumber::DiskFull);
  spool.refuse = MemorySpool::Step::None;
  PrintToChannel(m, 1, {"more"}, true);
  CloseChannels(m, {1});
  EXPECT_EQ(spool.log, "begin write512 abandon ");
  EXPECT_TRUE(spool.committed.empty());
}

// The caller gone, a run-time error or the break stop while the file is open: half a file is
// never committed. A file outside the spool keeps what it took, as in a local run.
TEST_F(SpooledChannelsTest, ARunCutShortAbandonsTheSpooledFile) {
  const struct {
    const char* what;
    std::function<void()> stop;
    int status;
  } cases[] = {
      {"run-time error", [] { RaiseRunTimeError(ErrorNumber::OutOfMemory); }, 1},
      {"break stop", [] { throw BreakStopped{}; }, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spool = {};
    EXPECT_EQ(RunAndEnd([&] {
                OpenOutputChannel(m, "MO-ZARN.APP", 1);
                PrintToChannel(m, 1, {"half an appl"}, false);
                c.stop();
              }),
              c.status);
    EXPECT_EQ(spool.log, "begin abandon ");
    EXPECT_TRUE(spool.committed.empty());
  }

  spool = {};
  OpenOutputChannel(m, "MO-ZARN.APP", 1);
  PrintToChannel(m, 1, {"half an appl"}, false);
  AbandonChannels(m);
  EXPECT_EQ(spool.log, "begin abandon ");
  EXPECT_TRUE(m.channels.empty());
  // The orderly end commits what the program left open.
  spool = {};
  EXPECT_EQ(RunAndEnd([&] {
              OpenOutputChannel(m, "MO-ZARN.APP", 1);
              PrintToChannel(m, 1, {"whole"}, true);
              EndProgram();
            }),
            0);
  EXPECT_EQ(spool.committed["MO-ZARN.APP"], "whole\r\n");
}

TEST_F(ChannelsTest, AbandoningLeavesALocalFileWithWhatWasWritten) {
  OpenOutputChannel(m, "CON", 1);
  OpenOutputChannel(m, "OUT.TXT", 2);
  PrintToChannel(m, 2, {"local"}, true);
  AbandonChannels(m);
  EXPECT_TRUE(m.channels.empty());
  EXPECT_EQ(files.log, "cut write7 close ");
  EXPECT_EQ(FileBytes("OUT.TXT"), "local\r\n");
}

}  // namespace

}  // namespace zarn
