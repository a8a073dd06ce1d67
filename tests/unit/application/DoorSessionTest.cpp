#include "application/DoorSession.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application/Flow.h"
#include "hosts/Spool.h"
#include "services/Channels.h"
#include "services/Ending.h"
#include "tests/support/ExampleRun.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Reason = SessionEnd::Reason;

const UtcSeconds kTime{std::chrono::seconds(1798090212)};  // 2026-12-24T05:30:12Z
const std::string kApplication = "20261224T053012Z-n3-MO-ZARN.APP";
const std::string kVersion = "1.0.0";

// A caller whose names are not ASCII: "Rick Gréer" of "Zarn ═ Board".
const DropFile kCaller{.comm = DropFile::Comm::Telnet,
                       .commHandle = 5,
                       .bbsName = "Zarn \xE2\x95\x90 Board",
                       .userRecord = 42,
                       .realName =
                           "Rick Gr\xC3\xA9"
                           "er",
                       .userHandle = "moth",
                       .minutesLeft = 60,
                       .node = 3};

const std::string kStartLine =
    "node 3: start, user \"moth\" (\"Rick Gr\xC3\xA9"
    "er\", record 42)";

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The spool's temporary files, by what they hold.
std::multiset<std::string> Temporaries(const fs::path& dir) {
  std::multiset<std::string> contents;
  for (const auto& name : Listing(dir)) {
    if (name.starts_with(".zarnapp-") && name.ends_with(".tmp"))
      contents.insert(FileBytes(dir / name));
  }
  return contents;
}

// The record the example caller's application `name` is to have beside it.
std::string RecordOf(const std::string& name) {
  return SessionRecordJson({kCaller.userRecord, kCaller.userHandle, kCaller.realName, kCaller.node,
                            kCaller.bbsName, kTime, ConnectionKind::Telnet, kVersion, name});
}

// An executable shell script in the current directory; its full path.
std::string Script(const std::string& name, const std::string& body) {
  std::ofstream(name) << "#!/bin/sh\n" << body;
  fs::permissions(name, fs::perms::owner_all);
  return (fs::current_path() / name).string();
}

class DoorSessionTest : public ::testing::Test {
 protected:
  DoorSessionTest() {
    fs::create_directory("spool");
    EXPECT_EQ(log.open("door.log"), std::nullopt);
    settings.spoolDirectory = "spool";
  }

  // The example run on an in-memory machine that writes into the session's spool and reaches
  // no file system of its own; the run's exit status.
  int Run(DoorSession& session, const std::string& keys = RedirectedRun()) {
    MemoryMachine mm;
    mm.machine.spool = &session.spool();
    mm.keys.addBytes(keys, /*typedAhead=*/false);
    std::exception_ptr stop;
    try {
      RunProgramFlow(mm.machine);
    } catch (...) {
      stop = std::current_exception();
    }
    const int status = FinishRun(mm.machine, stop);
    screen.clear();
    for (int r = 1; r <= TextScreen::kRows; ++r) screen += mm.row(r) + "\n";
    return status;
  }

  // The log's lines without their time and process.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(FileBytes("door.log"));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("]: ") + 3));
    return lines;
  }

  ScratchDirectory scratch{"zarn-door"};
  SessionLog log;
  DoorSettings settings;
  UtcClock clock = [] { return kTime; };
  std::string screen;  // the last run's screen at its end
};

// A spool that is not a directory refuses the door before any session starts.
TEST_F(DoorSessionTest, TheSpoolCheckRefusesWhatIsNoDirectory) {
  std::ofstream("plain") << "not a spool\n";
  const struct {
    const char* directory;
    Check expected;
  } cases[] = {
      {"spool", std::nullopt},
      {"missing", Refusal{"spool directory missing: No such file or directory"}},
      {"plain", Refusal{"spool directory plain: not a directory"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckSpool(c.directory), c.expected) << c.directory;
}

TEST_F(DoorSessionTest, AWholeRunLandsInTheSpoolWithItsRecordBeside) {
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  ASSERT_EQ(Run(session), 0);
  // Committed when the program closed it, before the closing screen: the application and its
  // record complete, and neither under a final name before the session's end.
  EXPECT_EQ(Temporaries("spool"),
            (std::multiset<std::string>{ExampleApplication(), RecordOf(kApplication)}));
  EXPECT_EQ(Listing("spool").size(), 2u);
  session.finish({Reason::Completed});
  EXPECT_EQ(Listing("spool"), (std::set<std::string>{kApplication, kApplication + ".json"}));
  EXPECT_EQ(FileBytes("spool/" + kApplication), ExampleApplication());
  EXPECT_EQ(FileBytes("spool/" + kApplication + ".json"), RecordOf(kApplication));
  EXPECT_EQ(Listing("."), (std::set<std::string>{"spool", "door.log"}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            kStartLine, "node 3: end, completed, application " + kApplication}));
}

TEST_F(DoorSessionTest, TwoCallersWithOneAbbreviationGetAFileEach) {
  DoorSession first(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  DoorSession second(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  ASSERT_EQ(Run(first), 0);
  ASSERT_EQ(Run(second), 0);
  first.finish({Reason::Completed});
  second.finish({Reason::Completed});
  const std::string other = "20261224T053012Z-n3.002-MO-ZARN.APP";
  EXPECT_EQ(Listing("spool"),
            (std::set<std::string>{kApplication, kApplication + ".json", other, other + ".json"}));
  for (const std::string& name : {kApplication, other}) {
    EXPECT_EQ(FileBytes("spool/" + name), ExampleApplication()) << name;
    EXPECT_EQ(FileBytes("spool/" + name + ".json"), RecordOf(name)) << name;
  }
}

TEST_F(DoorSessionTest, ANameTheRunRefusesLeavesTheSpoolAsItWas) {
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  Answers answers;
  answers.abbreviation = "m.";
  ASSERT_EQ(Run(session, RedirectedRun(answers)), 1);
  EXPECT_NE(screen.find("Bad file name in module"), std::string::npos) << screen;
  session.finish({Reason::RunTimeError, ErrorNumber::BadFileName});
  EXPECT_TRUE(Listing("spool").empty());
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{
                kStartLine, "node 3: end, run-time error 64 (Bad file name), no application"}));
}

// The caller who leaves at the error's exit pause ends the session as a carrier loss; the
// error itself was logged when it was reported.
TEST_F(DoorSessionTest, AReportedErrorIsLoggedWhateverEndsTheSessionAfterIt) {
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  session.reported(ErrorNumber::DiskFull);
  session.finish({Reason::Carrier});
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{kStartLine, "node 3: run-time error 61 (Disk full) reported",
                                      "node 3: end, carrier lost, no application"}));
}

// The caller gone while the file is written: the ending abandons it.
TEST_F(DoorSessionTest, TheCallerGoneWhileTheFileIsOpenLeavesNothing) {
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  MemoryMachine mm;
  mm.machine.spool = &session.spool();
  OpenOutputChannel(mm.machine, "MO-ZARN.APP", 1);
  PrintToChannel(mm.machine, 1, {std::string(1000, '-')}, true);
  EXPECT_EQ(Listing("spool").size(), 1u) << "the temporary file";
  AbandonChannels(mm.machine);
  session.finish({Reason::Carrier});
  EXPECT_TRUE(Listing("spool").empty());
  EXPECT_EQ(LogLines().back(), "node 3: end, carrier lost, no application");
}

// Gone at the closing screen or its key wait, or out of time there: the application is taken
// back out of the spool, with no record and no command.
TEST_F(DoorSessionTest, ASessionEndedAsACarrierLossTakesItsApplicationBack) {
  settings.onApplication = Script("post", "touch posted\n");
  const struct {
    Reason reason;
    const char* text;
  } cases[] = {
      {Reason::Carrier, "carrier lost"},     {Reason::Idle, "idle limit"},
      {Reason::TimeUp, "time limit"},         {Reason::Stopped, "stopped"},
      {Reason::ProtocolError, "protocol error"},
  };
  for (const auto& c : cases) {
    DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
    // The input ends at the third key wait, after the closing screen.
    const std::string keys = RedirectedRun();
    ASSERT_EQ(Run(session, keys.substr(0, keys.size() - 1)), 0);
    ASSERT_EQ(Temporaries("spool").size(), 2u) << c.text;
    session.finish({c.reason});
    EXPECT_TRUE(Listing("spool").empty()) << c.text;
    EXPECT_FALSE(fs::exists("posted")) << c.text;
    EXPECT_EQ(LogLines().back(), "node 3: end, " + std::string(c.text) + ", application " +
                                     kApplication + " withdrawn");
  }
}

TEST_F(DoorSessionTest, TheCommandGetsBothFullPathsOnceTheRecordIsThere) {
  settings.onApplication =
      Script("post", "printf '%s\\n' \"$@\" >args\ncat \"$4\" >record-seen\n") + " --to sysop";
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  ASSERT_EQ(Run(session), 0);
  session.finish({Reason::Completed});
  const fs::path spool = fs::current_path() / "spool";
  EXPECT_EQ(FileBytes("args"), "--to\nsysop\n" + (spool / kApplication).string() + "\n" +
                                   (spool / (kApplication + ".json")).string() + "\n");
  EXPECT_EQ(FileBytes("record-seen"), RecordOf(kApplication));
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{kStartLine,
                                      "node 3: end, completed, application " + kApplication,
                                      "node 3: command " + (fs::current_path() / "post").string() +
                                          " exited with status 0"}));
}

// Whatever becomes of the command, the application and its record stay, and what it said is in
// the log alone.
TEST_F(DoorSessionTest, ACommandThatFailsOrOverrunsIsOnlyLogged) {
  const struct {
    const char* name;
    std::string body;  // none: the command does not exist
    std::chrono::milliseconds limit;
    std::vector<std::string> logged;  // after "node 3: command PATH "
  } cases[] = {
      {"fails",
       "echo failing\necho why >&2\nexit 3\n",
       20s,
       {"exited with status 3", "| failing", "| why"}},
      {"overruns",
       "echo started\nexec sleep 600\n",
       300ms,
       {"was stopped after its time limit of 300 ms", "| started"}},
      {"missing", "", 20s, {"could not start: No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("spool");
    fs::create_directory("spool");
    fs::remove("door.log");
    ASSERT_EQ(log.open("door.log"), std::nullopt);
    const std::string command =
        c.body.empty() ? (fs::current_path() / c.name).string() : Script(c.name, c.body);
    settings.onApplication = command;
    settings.commandLimit = c.limit;
    DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
    ASSERT_EQ(Run(session), 0);
    session.finish({Reason::Completed});
    EXPECT_EQ(FileBytes("spool/" + kApplication), ExampleApplication());
    EXPECT_EQ(FileBytes("spool/" + kApplication + ".json"), RecordOf(kApplication));
    std::vector<std::string> expected{kStartLine,
                                      "node 3: end, completed, application " + kApplication};
    expected.push_back("node 3: command " + command + " " + c.logged[0]);
    expected.insert(expected.end(), c.logged.begin() + 1, c.logged.end());
    EXPECT_EQ(LogLines(), expected);
  }
}

// A name planted where the record would go: the application and its record take the next try,
// whose name the record gives, and the command runs for them.
TEST_F(DoorSessionTest, ARecordsNameThatIsTakenMovesBothToTheNextTry) {
  settings.onApplication = Script("post", "printf '%s\\n' \"$@\" >args\n");
  std::ofstream("spool/" + kApplication + ".json") << "not ours";
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  ASSERT_EQ(Run(session), 0);
  session.finish({Reason::Completed});
  const std::string next = "20261224T053012Z-n3.002-MO-ZARN.APP";
  EXPECT_EQ(Listing("spool"),
            (std::set<std::string>{kApplication + ".json", next, next + ".json"}));
  EXPECT_EQ(FileBytes("spool/" + kApplication + ".json"), "not ours");
  EXPECT_EQ(FileBytes("spool/" + next), ExampleApplication());
  EXPECT_EQ(FileBytes("spool/" + next + ".json"), RecordOf(next));
  const fs::path spool = fs::current_path() / "spool";
  EXPECT_EQ(FileBytes("args"),
            (spool / next).string() + "\n" + (spool / (next + ".json")).string() + "\n");
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "node 3: end, completed, application " + next);
}

// Another process takes the names chosen at the commit for every try before the session's
// end: nothing is kept, the log says so, and the command is not run.
TEST_F(DoorSessionTest, AnApplicationThatFindsNoNameAtItsEndIsNotKept) {
  settings.onApplication = Script("post", "touch posted\n");
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  ASSERT_EQ(Run(session), 0);
  for (unsigned attempt = 0; attempt < kSpoolNameAttempts; ++attempt)
    std::ofstream("spool/" + SpoolFileName({kTime, 3, "MO-ZARN.APP"}, attempt)) << "theirs";
  session.finish({Reason::Completed});
  EXPECT_EQ(Listing("spool").size(), kSpoolNameAttempts) << "theirs alone";
  EXPECT_FALSE(fs::exists("posted"));
  EXPECT_EQ(LogLines().back(), "node 3: end, completed, application " + kApplication +
                                   " not kept (Path/File access error)");
}

// The abbreviation is CP437, DEL and box drawing included: the spool, the log and the record
// name the application with the same UTF-8 text, its glyphs.
TEST_F(DoorSessionTest, TheSpoolTheLogAndTheRecordNameTheApplicationAlike) {
  const struct {
    const char* abbreviation;
    const char* glyphs;
  } cases[] = {
      {"\x7F\x7F", "⌂⌂"},
      {"\x7F\xCD", "⌂═"},
      {"\xB3\x7F", "│⌂"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyphs);
    fs::remove_all("spool");
    fs::create_directory("spool");
    DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
    Answers answers;
    answers.abbreviation = c.abbreviation;
    ASSERT_EQ(Run(session, RedirectedRun(answers)), 0) << screen;
    session.finish({Reason::Completed});
    const std::string name = "20261224T053012Z-n3-" + std::string(c.glyphs) + "-ZARN.APP";
    EXPECT_EQ(Listing("spool"), (std::set<std::string>{name, name + ".json"}));
    EXPECT_EQ(LogLines().back(), "node 3: end, completed, application " + name);
    EXPECT_NE(FileBytes("spool/" + name + ".json").find("\"applicationFile\": \"" + name + "\"\n"),
              std::string::npos)
        << FileBytes("spool/" + name + ".json");
  }
}

// A session killed before its end left temporary files: the next session's start removes them
// (they are no one's any more), and only them.
TEST_F(DoorSessionTest, ASessionsStartRemovesTheTemporaryFilesOfSessionsThatAreGone) {
  const pid_t gone = ::fork();
  if (gone == 0) {
    // Killed after the commit, before its end.
    SessionLog quiet;
    DoorSession killed(kCaller, ConnectionKind::Telnet, kVersion, settings, quiet, clock);
    FsResult r = killed.spool().begin();
    if (r.condition == FsCondition::Ok) r = killed.spool().write("half");
    if (r.condition == FsCondition::Ok) r = killed.spool().commit("MO-ZARN.APP");
    ::_exit(r.condition == FsCondition::Ok ? 0 : 1);
  }
  ASSERT_GT(gone, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(gone, &status, 0), gone);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(Temporaries("spool").size(), 2u) << "the killed session's application and record";
  std::ofstream("spool/" + kApplication) << "a kept application";
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  EXPECT_EQ(Listing("spool"), std::set<std::string>{kApplication});
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{
                kStartLine,
                "node 3: removed 2 temporary file(s) of sessions that are gone from the spool"}));
}

// A spool on a medium of its own that refuses: the run-time error the caller sees, as a local
// file would give, and nothing left in the spool.
constexpr std::size_t kAllTheRoom = 64 * 1024;

struct Refusal {
  const char* name;
  unsigned long flags;
  const char* options;
  std::size_t fill;  // the bytes a file takes first; kAllTheRoom: all there is
  ErrorNumber error;
};

class DoorSessionRefusalTest : public DoorSessionTest,
                               public ::testing::WithParamInterface<Refusal> {
 public:
  // Mounts made by the tests stay private to this process.
  static void SetUpTestSuite() {
    canMount_ = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  void TearDown() override {
    if (mounted_) ::umount("spool");
  }

  static bool canMount_;
  bool mounted_ = false;
};
bool DoorSessionRefusalTest::canMount_ = false;

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

TEST_P(DoorSessionRefusalTest, IsTheRunTimeErrorAndLeavesNothing) {
  const Refusal& r = GetParam();
  if (!canMount_) GTEST_SKIP() << "mounting a small tmpfs needs root and a mount namespace";
  ASSERT_EQ(::mount("tmpfs", "spool", "tmpfs", r.flags, r.options), 0) << std::strerror(errno);
  mounted_ = true;
  if (r.fill > 0) {
    std::ofstream filler("spool/filler", std::ios::binary);
    for (std::size_t i = 0; i < r.fill / 1024 && filler; ++i)
      filler << std::string(1024, 'f') << std::flush;
  }
  const std::set<std::string> before = Listing("spool");
  DoorSession session(kCaller, ConnectionKind::Telnet, kVersion, settings, log, clock);
  ASSERT_EQ(Run(session), 1);
  EXPECT_NE(screen.find(std::string(ErrorMessage(r.error)) + " in module"), std::string::npos)
      << screen;
  session.finish({Reason::RunTimeError, r.error});
  EXPECT_EQ(Listing("spool"), before);
  EXPECT_TRUE(LogLines().back().ends_with(", no application")) << LogLines().back();
}

const Refusal kRefusals[] = {
    {"Full", 0, "size=4k", kAllTheRoom, ErrorNumber::DiskFull},
    {"NoRoomForAnEntry", 0, "nr_inodes=1", 0, ErrorNumber::TooManyFiles},
    {"ReadOnly", MS_RDONLY, "size=64k", 0, ErrorNumber::PermissionDenied},
    // The application fits, its record does not: the commit fails all the same.
    {"RoomForTheApplicationAlone", 0, "size=8k", 4096, ErrorNumber::DiskFull},
    {"AnEntryForTheApplicationAlone", 0, "nr_inodes=2", 0, ErrorNumber::DiskFull},
};

INSTANTIATE_TEST_SUITE_P(Tmpfs, DoorSessionRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
