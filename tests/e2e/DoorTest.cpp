#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BbsTerminalCheck.h"
#include "tests/support/DoorChecks.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/PtyProcess.h"
#include "tests/support/PtyScreen.h"
#include "tests/support/TelnetWire.h"

namespace zarn {

namespace {

namespace fs = std::filesystem;

const fs::path kDropFiles = fs::path(ZARN_SOURCE_DIR) / "tests/unit/application/dropfiles";
// The socket handle door32-telnet.sys names.
constexpr int kHandle = 7;
// What door mode's exit status is when the caller is gone.
constexpr int kCallerGone = 3;

// The door32-telnet.sys fixture (comm type 2, handle 7, node 3) with some lines changed, as a
// board writes it: CR LF after each line.
std::string Door32(const std::map<int, std::string>& changes = {}) {
  std::istringstream in(ReadWholeFile(kDropFiles / "door32-telnet.sys"));
  std::string file, line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto change = changes.find(number);
    file += (change == changes.end() ? line : change->second) + "\r\n";
  }
  return file;
}

// A door run: the drop file as DOOR32.SYS in the working directory (none when empty), the log
// "door.log" there too, and the spool in a directory of its own.
struct Door {
  PtyScreen pty;
  std::string dropFile = Door32();
  // The name the board gives the drop file, in the working directory.
  std::string dropFileName = "DOOR32.SYS";
  std::optional<CallerConnection> caller = CallerConnection{.handle = kHandle, .telnet = true};
  fs::path spool = pty.dir() / "spool";
  // After the door's own, so that they count.
  std::vector<std::string> args = {"--baud", "0"};

  void start() {
    Launch launch;
    if (!dropFile.empty()) {
      std::ofstream(pty.dir() / dropFileName, std::ios::binary) << dropFile;
      launch.args = {"--door", dropFileName};
    }
    fs::create_directory(spool);
    launch.args.insert(launch.args.end(), {"--spool", spool.string(), "--log", "door.log"});
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.caller = caller;
    launch.boldIsBright = true;
    pty.start(launch);
  }
  std::vector<std::string> log() const { return LogLines(pty.dir() / "door.log"); }
};

// How the board hands the caller over, and who it says the caller is.
struct FlowCase {
  const char* name;
  std::string dropFile;  // empty: none
  CallerConnection connection;
  std::vector<std::string> args;
  Caller caller;
  const char* warning = nullptr;  // the log's line before the session's start
};

void PrintTo(const FlowCase& c, std::ostream* os) {
  *os << c.name;
}

const FlowCase kFlows[] = {
    {"Door32SocketHandle", Door32(), {.handle = kHandle, .telnet = true}, {}, {}},
    {"Door32SocketHandleInUtf8",
     Door32(),
     {.handle = kHandle, .telnet = true, .cp437 = false},
     {"--charset", "utf8"},
     {}},
    {"DoorSysOnStandardInputAndOutput",
     ReadWholeFile(kDropFiles / "DOOR.SYS"),
     {},
     {},
     {.record = 42, .handle = "möth", .node = 5, .bbsName = "", .connection = "stream"}},
    {"TelnetOnStandardInputAndOutputWithoutADropFile",
     "",
     {.telnet = true},
     {"--telnet"},
     kNetworkCaller},
    // A browser's caller, as the socket unit hands one over.
    {"WebSocketOnStandardInputAndOutput",
     "",
     {.websocket = true},
     {"--websocket"},
     {.record = 0,
      .handle = "",
      .realName = "",
      .node = 0,
      .bbsName = "",
      .connection = "websocket"}},
    // What a board writes for a door it runs on standard input and output, with no terminal.
    {"Door32LocalOnStandardInputAndOutput",
     Door32({{1, "0"}, {2, "-1"}}),
     {},
     {},
     {.connection = "stream"}},
    {"Door32NoSocketHandle",
     Door32({{2, "-1"}}),
     {},
     {},
     {.connection = "stream"},
     "node 3: warning: the drop file's socket handle -1 is none, so the caller is on standard "
     "input and output"},
    {"Door32SocketHandleZero",
     Door32({{2, "0"}}),
     {},
     {},
     {.connection = "stream"},
     "node 3: warning: the drop file's socket handle 0 is none, so the caller is on standard "
     "input and output"},
};

class DoorFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(DoorFlow, TakesTheCallerThroughEveryStageIntoTheSpoolWithItsRecordAndTheLog) {
  const FlowCase& c = GetParam();
  Door door;
  door.dropFile = c.dropFile;
  door.caller = c.connection;
  door.args.insert(door.args.end(), c.args.begin(), c.args.end());
  door.start();
  ASSERT_TRUE(RunThrough(door.pty, door.pty));

  const std::vector<std::string> names = ExpectApplications(door.spool, c.caller);
  ASSERT_EQ(names.size(), 1u);
  std::vector<std::string> log{
      StartLine(c.caller),
      "node " + std::to_string(c.caller.node) + ": end, completed, application " + names.front()};
  if (c.warning) log.insert(log.begin(), c.warning);
  EXPECT_EQ(door.log(), log);
  EXPECT_EQ(door.pty.fileContents("stderr"), "");
  EXPECT_FALSE(door.pty.fileExists("MO-ZARN.APP")) << "nothing outside the spool";
  // Nothing a BBS terminal cannot take, from the first byte to the last.
  const std::string& wire = c.connection.websocket ? door.pty.callerData() : door.pty.raw();
  EXPECT_EQ(
      BbsTerminalProblems(
          c.connection.telnet || c.connection.websocket ? telnet::DataReader().take(wire) : wire,
          !c.connection.cp437),
      "");
}

INSTANTIATE_TEST_SUITE_P(Door, DoorFlow, ::testing::ValuesIn(kFlows),
                         [](const auto& info) { return std::string(info.param.name); });

// The drop file each board writes (fixtures in the shape of its writer), under the name it
// gives it, with the caller handed over as that board does: on standard input and output as
// plain bytes (the board speaks telnet), or the telnet socket the file names.
struct BoardCase {
  const char* name;
  const char* fixture;
  const char* fileName;
  CallerConnection connection;
  Caller caller;
};

void PrintTo(const BoardCase& c, std::ostream* os) {
  *os << c.name;
}

const CallerConnection kRelayed{.telnet = false};
const char* const kRickGreer =
    "Rick Gr\xC3\xA9"
    "er";

const BoardCase kBoards[] = {
    {"SynchronetStdio",
     "synchronet-DOOR32.SYS",
     "DOOR32.SYS",
     kRelayed,
     {27, "moth", kRickGreer, 4, "Synchronet Vertrauen", "stream"}},
    {"SynchronetGap",
     "synchronet-gap-DOOR.SYS",
     "DOOR.SYS",
     kRelayed,
     {7, kRickGreer, kRickGreer, 2, "", "stream"}},
    {"MysticDorinfo",
     "mystic-DORINFO3.DEF",
     "DORINFO3.DEF",
     kRelayed,
     {0, "RICK GREER", "RICK GREER", 3, "Mystic Zarn", "stream"}},
    {"EnigmaSocket",
     "enigma-DOOR32.SYS",
     "door32.sys",
     {.handle = 5, .telnet = true},
     {3, "m\xC5\x8Dth", kRickGreer, 1, "ENiGMA\xC2\xBD Zarn", "telnet"}},
    {"TalismanSocket",
     "talisman-DOOR.SYS",
     "DOOR.SYS",
     {.handle = 6, .telnet = true},
     {42, "moth", "Rick Greer", 4, "", "telnet"}},
    {"WwivChain",
     "wwiv-CHAIN.TXT",
     "CHAIN.TXT",
     kRelayed,
     {27, "MOTH", "Rick Greer", 0, "WWIV Zarn", "stream"}},
    {"WwivDoorSys",
     "wwiv-DOOR.SYS",
     "DOOR.SYS",
     kRelayed,
     {42, "m\xC3\xB6th", kRickGreer, 1, "", "stream"}},
    {"MaximusDoorSys",
     "maximus-Door.Sys",
     "Door.Sys",
     kRelayed,
     {42, kRickGreer, kRickGreer, 6, "", "stream"}},
    {"MaximusSocket",
     "maximus-DOOR32.SYS",
     "DOOR32.SYS",
     {.handle = 4, .telnet = true},
     {11, "moth", "Rick Greer", 6, "Maximus Zarn", "telnet"}},
};

class BoardHandOff : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardHandOff, TakesTheCallerThroughTheWholeRunIntoTheSpool) {
  const BoardCase& c = GetParam();
  Door door;
  door.dropFile = ReadWholeFile(kDropFiles / c.fixture);
  door.dropFileName = c.fileName;
  door.caller = c.connection;
  door.start();
  ASSERT_TRUE(RunThrough(door.pty, door.pty));
  const std::vector<std::string> names = ExpectApplications(door.spool, c.caller);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(door.log().front(), StartLine(c.caller));
  const std::string& wire = door.pty.raw();
  EXPECT_EQ(
      BbsTerminalProblems(c.connection.telnet ? telnet::DataReader().take(wire) : wire, false), "");
}

INSTANTIATE_TEST_SUITE_P(Door, BoardHandOff, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller straight from the network (no drop file): the terminal type the client reports
// chooses the charset and the renderer, before anything is drawn.
struct TerminalTypeCase {
  const char* name;
  const char* type;
  bool cp437;  // the client's terminal reads CP437 (else UTF-8)
};

void PrintTo(const TerminalTypeCase& c, std::ostream* os) {
  *os << c.name;
}

const TerminalTypeCase kTerminalTypes[] = {
    {"BbsTerminal", "ANSI", true},
    {"SyncTerm", "syncterm", true},
    {"Xterm", "XTERM", false},
};

class DoorTerminalType : public ::testing::TestWithParam<TerminalTypeCase> {};

TEST_P(DoorTerminalType, ChoosesHowTheWholeRunIsDrawn) {
  using namespace telnet;
  const TerminalTypeCase& c = GetParam();
  Door door;
  door.dropFile = "";
  door.caller = CallerConnection{.telnet = true, .cp437 = c.cp437};
  door.args.push_back("--telnet");
  door.start();
  door.pty.type(Command(kWill, kTerminalType) + Sub(kTerminalType, std::string(1, '\0') + c.type));
  ASSERT_TRUE(WaitForKeyBanner(door.pty, 17));
  // The golden screens read colours as a modern terminal is painted them; a BBS terminal's
  // bright colours come as bold, which BbsTerminalProblems checks below.
  if (!c.cp437) {
    EXPECT_TRUE(ScreenMatches(Golden("title"), door.pty.image()));
  }
  ASSERT_TRUE(RunThrough(door.pty, door.pty));
  ExpectApplications(door.spool, kNetworkCaller);
  const std::string data = DataReader().take(door.pty.raw());
  if (c.cp437) {
    EXPECT_EQ(BbsTerminalProblems(data, false), "");
  } else {
    EXPECT_NE(data.find("\u2588"), std::string::npos) << "a full block in UTF-8";
    EXPECT_NE(data.find("\x1b[?7l"), std::string::npos) << "the modern renderer's autowrap off";
    EXPECT_TRUE(data.ends_with("\x1b[?25h\x1b[?7h")) << "and its give-back";
  }
}

INSTANTIATE_TEST_SUITE_P(Door, DoorTerminalType, ::testing::ValuesIn(kTerminalTypes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Door, ACallerWhoseClientSaysDumbIsToldInOneLineThatAnsiIsNeeded) {
  using namespace telnet;
  Door door;
  door.dropFile = "";
  door.caller = CallerConnection{.telnet = true};
  door.args.push_back("--telnet");
  door.start();
  door.pty.type(Command(kWill, kTerminalType) + Sub(kTerminalType, std::string("\0DUMB", 5)));
  const ExitResult result = door.pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  EXPECT_EQ(DataReader().take(door.pty.raw()),
            "Sorry, this door draws ANSI art: set your terminal to ANSI and call it again.\r\n");
  EXPECT_EQ(Listing(door.spool), std::vector<std::string>{});
  EXPECT_EQ(door.log(),
            std::vector<std::string>{"node 0: terminal type \"DUMB\", told that ANSI is needed"});
}

// A browser gets nothing but frames: one whose client says DUMB is told nothing, and the log
// says why.
TEST(Door, ABrowsersCallerWhoseClientSaysDumbGetsNothingButFrames) {
  using namespace telnet;
  Door door;
  door.dropFile = "";
  door.caller = CallerConnection{.websocket = true};
  door.args.push_back("--websocket");
  door.start();
  door.pty.type(Command(kWill, kTerminalType) + Sub(kTerminalType, std::string("\0DUMB", 5)));
  const ExitResult result = door.pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  EXPECT_TRUE(door.pty.raw().starts_with("HTTP/1.1 101 ")) << door.pty.raw();
  // Telnet's offers and its request for the terminal type, and no text.
  EXPECT_EQ(DataReader().take(door.pty.callerData()), "");
  EXPECT_EQ(Listing(door.spool), std::vector<std::string>{});
  EXPECT_EQ(door.log(),
            std::vector<std::string>{"node 0: terminal type \"DUMB\" cannot show this"});
}

TEST(Door, ADoorSysCallerOnALocalTerminalRunsAsALocalRunDoesWithTheApplicationSpooled) {
  Door door;
  door.dropFile = ReadWholeFile(kDropFiles / "door32-local.sys");
  door.caller.reset();  // the pseudo-terminal, as the board's console
  door.start();
  ASSERT_TRUE(RunThrough(door.pty, door.pty));
  ExpectApplications(door.spool, {.record = 1,
                                  .handle = "zarn",
                                  .realName = "Sysop",
                                  .node = 1,
                                  .bbsName = "Zarn HQ",
                                  .connection = "terminal"});
  EXPECT_TRUE(SameTermios(door.pty.termiosBefore(), door.pty.termiosNow()));
}

TEST(Door, TheDefaultSpoolIsTheCurrentDirectory) {
  Door door;
  door.spool = door.pty.dir();
  door.args = {"--baud", "0", "--spool", "."};
  door.start();
  ASSERT_TRUE(RunThrough(door.pty, door.pty));
  std::vector<std::string> files = Listing(door.pty.dir());
  EXPECT_EQ(std::count_if(files.begin(), files.end(),
                          [](const std::string& f) { return f.ends_with("-n3-MO-ZARN.APP"); }),
            1)
      << "the spool's name in the current directory";
}

// The caller's telnet client negotiates, sends its line ends in each of the forms telnet
// allows, and types a 0xFF: none of it reaches the answers but the characters typed.
TEST(Door, TelnetCommandsLineEndsAndA0xFFTypedAreTheCallersKeysAlone) {
  using namespace telnet;
  Door door;
  door.start();
  PtyScreen& pty = door.pty;
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  pty.type(Command(kDo, kEcho) + Command(kDo, kSuppressGoAhead) + Command(kWill, kWindowSize) +
           Sub(kWindowSize, std::string("\0\x50\0\x19", 4)) + Command(kWill, kTerminalType));
  pty.type(Sub(kTerminalType, std::string("\0ANSI", 5)).substr(0, 4));  // split mid-command
  pty.type(Sub(kTerminalType, std::string("\0ANSI", 5)).substr(4) + " ");
  ASSERT_TRUE(pty.waitForPrompt("handle: "));

  // A typed 0xFF arrives as IAC IAC, is entered as one byte and is echoed doubled.
  const std::size_t before = pty.raw().size();
  pty.type("m\xFF\xFF");
  ASSERT_TRUE(pty.waitForPrompt("handle: ", "m "));  // CP437's last glyph is a blank
  const std::string echoed = pty.raw().substr(before);
  EXPECT_NE(echoed.find("\xFF\xFF"), std::string::npos);
  const std::string data = DataReader().take(echoed);
  EXPECT_EQ(std::count(data.begin(), data.end(), '\xFF'), 1) << "one 0xFF in the data";
  pty.type("\x7F");  // Backspace
  ASSERT_TRUE(pty.waitForPrompt("handle: ", "m"));

  // Enter as CR NUL, CR LF and a bare CR; commands between and inside the answers.
  const std::string nop{kIac, '\xF1'};
  const std::vector<std::string> typed = {
      "o" + nop + "th\r" + std::string(1, '\0'),
      "1\r\n",
      Command(kDont, kBinary) + "mo\r",
  };
  const Answers answers;
  const auto steps = AnswerSteps(answers);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(pty.waitForPrompt(steps[i].first));
    }
    pty.type(i < typed.size() ? typed[i] : *steps[i].second + "\r");
  }
  ASSERT_TRUE(WaitForKeyBanner(pty, 24));
  pty.type(" ");
  ASSERT_TRUE(WaitForKeyBanner(pty, 16));
  pty.type(" ");
  EXPECT_EQ(pty.waitExit().code, 0);
  ExpectApplications(door.spool, {});
}

// Where the caller hangs up.
enum class Stage {
  TitleDrawn,
  FirstKeyWait,
  Answer,
  SecondKeyWait,
  ClosingDrawn,
  ClosingKeyWait,
  SignOff
};

struct DropCase {
  const char* name;
  Stage stage;
  bool paced;                // at the default console speed, so the drawing is still going on
  bool onATerminal = false;  // a local caller's terminal (or a pty from the board) hangs up
  // A signal to the door on its caller's connection in place of the hangup: SIGTERM as a service
  // manager stopping the session or its run-time limit (or sshd, for a door on its pty), SIGHUP
  // as the connection's end, SIGKILL as a death that nothing in the program sees.
  int signal = 0;
  bool dropFile = true;  // without one, on a terminal: the SSH account's forced command
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

const DropCase kDrops[] = {
    {"WhileTheTitleIsDrawn", Stage::TitleDrawn, true},
    {"AtTheFirstKeyWait", Stage::FirstKeyWait, false},
    {"InAnAnswer", Stage::Answer, false},
    {"AtTheSecondKeyWait", Stage::SecondKeyWait, false},
    {"WhileTheClosingScreenIsDrawn", Stage::ClosingDrawn, true},
    {"AtTheClosingScreensKeyWait", Stage::ClosingKeyWait, false},
    {"DuringTheSignOff", Stage::SignOff, true},
    {"OnATerminalInAnAnswer", Stage::Answer, false, true},
    {"OnATerminalAtTheClosingScreensKeyWait", Stage::ClosingKeyWait, false, true},
    {"StoppedWhileTheTitleIsDrawn", Stage::TitleDrawn, true, false, SIGTERM},
    {"StoppedInAnAnswer", Stage::Answer, false, false, SIGTERM},
    {"StoppedAtTheClosingScreensKeyWait", Stage::ClosingKeyWait, false, false, SIGTERM},
    {"StoppedOnATerminalInAnAnswer", Stage::Answer, false, true, SIGTERM},
    {"StoppedOnATerminalAtTheClosingScreensKeyWait", Stage::ClosingKeyWait, false, true, SIGTERM},
    {"StoppedOnATerminalWithoutADropFile", Stage::ClosingKeyWait, false, true, SIGTERM, false},
    {"SighupWhileTheClosingScreenIsDrawn", Stage::ClosingDrawn, true, false, SIGHUP},
    {"SighupAtTheClosingScreensKeyWait", Stage::ClosingKeyWait, false, false, SIGHUP},
    {"SighupDuringTheSignOff", Stage::SignOff, true, false, SIGHUP},
    {"KilledInAnAnswer", Stage::Answer, false, false, SIGKILL},
    {"KilledWhileTheClosingScreenIsDrawn", Stage::ClosingDrawn, true, false, SIGKILL},
    {"KilledAtTheClosingScreensKeyWait", Stage::ClosingKeyWait, false, false, SIGKILL},
    {"KilledDuringTheSignOff", Stage::SignOff, true, false, SIGKILL},
};

::testing::AssertionResult ReachStage(PtyScreen& pty, Stage stage) {
  if (stage == Stage::TitleDrawn) {
    return pty.waitFor([&] { return !pty.row(2).empty() && !pty.findRow(".[LiCK"); },
                       "the title being drawn, the banner not yet");
  }
  if (auto banner = WaitForKeyBanner(pty, 17); !banner || stage == Stage::FirstKeyWait)
    return banner;
  if (stage == Stage::Answer) {
    pty.type(" mo");
    return pty.waitForPrompt("handle: ", "mo");
  }
  if (auto typed = TypeQuestionnaire(pty); !typed || stage == Stage::SecondKeyWait) return typed;
  pty.type(" ");
  if (stage == Stage::ClosingDrawn) {
    return pty.waitFor([&] { return pty.findRow("zarn, in nine five.") && !pty.findRow(".[LiCK"); },
                       "the closing screen being drawn, its banner not yet");
  }
  if (auto closing = WaitForKeyBanner(pty, 16); !closing || stage == Stage::ClosingKeyWait)
    return closing;
  pty.type(" ");
  return pty.waitFor([&] { return !pty.findRow(".[LiCK"); }, "the sign-off begun");
}

// The application is written after the second key wait.
bool Written(Stage stage) {
  return stage == Stage::ClosingDrawn || stage == Stage::ClosingKeyWait || stage == Stage::SignOff;
}

// A temporary file of the spool's, as a session leaves it when it is killed.
bool IsTemporary(const std::string& name) {
  return std::regex_match(name, std::regex(R"(\.zarnapp-\d+-\d+\.tmp)"));
}

class CarrierDropped : public ::testing::TestWithParam<DropCase> {};

TEST_P(CarrierDropped, EndsTheDoorAtOnceLeavingNothingInTheSpool) {
  const DropCase& c = GetParam();
  Door door;
  if (c.paced) door.args.clear();
  if (c.onATerminal) {
    door.dropFile = c.dropFile ? ReadWholeFile(kDropFiles / "door32-local.sys") : "";
    door.caller.reset();
  }
  door.start();
  ASSERT_TRUE(ReachStage(door.pty, c.stage));
  if (!c.paced && c.stage != Stage::TitleDrawn) {
    ASSERT_TRUE(door.pty.waitBlockedOnInput());
  }

  if (c.signal != 0) {
    door.pty.signal(c.signal);
  } else {
    door.pty.hangUp();
  }
  const ExitResult result = door.pty.waitExit();
  ASSERT_TRUE(result.ended) << "still running after the caller hung up or the signal";
  const std::vector<std::string> log = door.log();
  if (c.signal == SIGKILL) {
    EXPECT_EQ(result.signal, SIGKILL) << result.describe();
    // Nothing ever had a final name: once written, the application and its record are there
    // under temporary names alone.
    const std::vector<std::string> left = Listing(door.spool);
    EXPECT_EQ(left.size(), Written(c.stage) ? 2u : 0u);
    for (const std::string& name : left) EXPECT_TRUE(IsTemporary(name)) << name;
    EXPECT_EQ(log.size(), 1u) << "no end";
    return;
  }
  EXPECT_EQ(result.code, kCallerGone) << result.describe();
  EXPECT_EQ(Listing(door.spool), std::vector<std::string>{}) << "no file, no temporary file";
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      log[1], std::regex(std::string("node [013]: end, ") +
                         (c.signal == SIGTERM ? "stopped, " : "carrier lost, ") +
                         std::string(Written(c.stage) ? "application .*-MO-ZARN.APP withdrawn"
                                                      : "no application"))))
      << log[1];
  EXPECT_EQ(door.pty.fileContents("stderr"), "");
  // A terminal that is still there is given back as it was found.
  if (c.onATerminal && c.signal != 0) {
    EXPECT_TRUE(SameTermios(door.pty.termiosBefore(), door.pty.termiosNow()));
  }
}

INSTANTIATE_TEST_SUITE_P(Door, CarrierDropped, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return std::string(info.param.name); });

// What a killed session left, its application and record under temporary names, is removed by
// the next session on the spool, which ends with its own application and nothing else.
TEST(Door, TheTemporaryFilesOfAKilledSessionAreRemovedByTheNextOne) {
  Door killed;
  killed.start();
  ASSERT_TRUE(ReachStage(killed.pty, Stage::ClosingKeyWait));
  ASSERT_TRUE(killed.pty.waitBlockedOnInput());
  killed.pty.signal(SIGKILL);
  ASSERT_EQ(killed.pty.waitExit().signal, SIGKILL);
  ASSERT_EQ(Listing(killed.spool).size(), 2u);

  Door next;
  next.spool = killed.spool;
  next.start();
  ASSERT_TRUE(RunThrough(next.pty, next.pty));
  const std::vector<std::string> names = ExpectApplications(next.spool, {});
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(next.log(),
            (std::vector<std::string>{
                StartLine({}),
                "node 3: removed 2 temporary file(s) of sessions that are gone from the spool",
                "node 3: end, completed, application " + names.front()}));
}

TEST(Door, TwoCallersWithTheSameAbbreviationAtOnceGetTwoCompleteApplications) {
  Door first, second;
  // Both on the same node of one board, so only the spool's own naming tells them apart.
  second.spool = first.spool;
  first.start();
  second.start();
  ASSERT_TRUE(TypeQuestionnaire(first.pty));
  ASSERT_TRUE(TypeQuestionnaire(second.pty));
  // Both finish their applications at the same moment.
  first.pty.type(" ");
  second.pty.type(" ");
  ASSERT_TRUE(WaitForKeyBanner(first.pty, 16));
  ASSERT_TRUE(WaitForKeyBanner(second.pty, 16));
  first.pty.type(" ");
  second.pty.type(" ");
  EXPECT_EQ(first.pty.waitExit().code, 0);
  EXPECT_EQ(second.pty.waitExit().code, 0);
  const std::vector<std::string> names = ExpectApplications(first.spool, {}, 2);
  ASSERT_EQ(names.size(), 2u);
  // Whichever came first, each log names its own.
  std::vector<std::string> logged = {first.log().back(), second.log().back()};
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"node 3: end, completed, application " + names[0],
                                              "node 3: end, completed, application " + names[1]}));
}

// Where the caller of an idle-limit case is: a telnet socket (node 3), or the terminal the door
// runs on, as a board's local console or sshd's pty gives it (comm type 0, node 1).
struct IdleCase {
  const char* name;
  bool onTerminal;
};

void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << c.name;
}

class DoorIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(DoorIdle, NoKeyForTheIdleLimitEndsTheSessionAsAHangupDoes) {
  const IdleCase& c = GetParam();
  Door door;
  if (c.onTerminal) {
    door.dropFile = ReadWholeFile(kDropFiles / "door32-local.sys");
    door.caller.reset();
  }
  door.args.insert(door.args.end(), {"--idle", "0.05"});  // 3 seconds
  door.start();
  ASSERT_TRUE(WaitForKeyBanner(door.pty, 17));
  door.pty.type(" mo");
  ASSERT_TRUE(door.pty.waitForPrompt("handle: ", "mo"));

  const ExitResult result = door.pty.waitExit();
  ASSERT_TRUE(result.ended) << "the idle limit did not end the session";
  EXPECT_EQ(result.code, kCallerGone) << result.describe();
  EXPECT_NE(door.pty.raw().find('\a'), std::string::npos) << "the bell before the end";
  EXPECT_EQ(Listing(door.spool), std::vector<std::string>{});
  EXPECT_EQ(door.log().back(),
            "node " + std::string(c.onTerminal ? "1" : "3") + ": end, idle limit, no application");
  EXPECT_TRUE(SameTermios(door.pty.termiosBefore(), door.pty.termiosNow()));
}

INSTANTIATE_TEST_SUITE_P(Door, DoorIdle,
                         ::testing::Values(IdleCase{"OnATelnetSocket", false},
                                           IdleCase{"OnTheTerminal", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ways the program stops that the caller sees as in a local run, and what the log says.
TEST(Door, TheBreakStopAndARunTimeErrorAreLoggedWithTheirStatus) {
  {
    Door door;
    door.start();
    ASSERT_TRUE(WaitForKeyBanner(door.pty, 17));
    door.pty.type(" moth\x03");
    ASSERT_TRUE(
        door.pty.waitFor([&] { return door.pty.findRow("*Break*").has_value(); }, "*Break*"));
    ASSERT_TRUE(door.pty.waitBlockedOnInput());
    door.pty.type(" ");
    EXPECT_EQ(door.pty.waitExit().code, 130);
    EXPECT_EQ(door.log().back(), "node 3: end, break stop, no application");
  }
  {
    Door door;
    door.start();
    Answers answers;
    answers.abbreviation = "m/";
    ASSERT_TRUE(TypeQuestionnaire(door.pty, answers));
    door.pty.type(" ");
    ASSERT_TRUE(door.pty.waitFor(
        [&] { return door.pty.findRow("Hit any key to return to system").has_value(); },
        "the exit pause"));
    ASSERT_TRUE(door.pty.waitBlockedOnInput());
    door.pty.type(" ");
    EXPECT_EQ(door.pty.waitExit().code, 1);
    EXPECT_EQ(door.log().back(), "node 3: end, run-time error 64 (Bad file name), no application");
    EXPECT_EQ(Listing(door.spool), std::vector<std::string>{});
  }
}

TEST(Door, AnAsciiCallerIsToldInOneLineThatAnsiIsNeeded) {
  Door door;
  door.dropFile = Door32({{10, "0"}});
  door.start();
  const ExitResult result = door.pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  EXPECT_EQ(door.pty.raw(),
            "Sorry, this door draws ANSI art: set your terminal to ANSI and call it again.\r\n");
  EXPECT_EQ(Listing(door.spool), std::vector<std::string>{});
  EXPECT_EQ(door.log(),
            std::vector<std::string>{
                "node 3: user \"moth\" has an ASCII terminal, told that ANSI is needed"});
}

// A door that cannot start: one line on standard error and in the log, status 2, and nothing
// on the caller's connection.
struct BadStartCase {
  const char* name;
  std::string dropFile;  // DOOR32.SYS; empty: none is there
  std::vector<std::string> args;
  const char* line;
  bool logged = true;
};

void PrintTo(const BadStartCase& c, std::ostream* os) {
  *os << c.name;
}

const BadStartCase kBadStarts[] = {
    {"Missing",
     "",
     {"--door", "DOOR32.SYS"},
     "drop file DOOR32.SYS: cannot be opened: No such file or directory"},
    {"Short",
     Door32().substr(0, Door32().rfind("1\r\n3\r\n")),
     {},
     "drop file DOOR32.SYS: DOOR32.SYS too short: 9 of its 11 lines"},
    {"BadCommType",
     Door32({{1, "3"}}),
     {},
     "drop file DOOR32.SYS: DOOR32.SYS line 1 (comm type: 0 local, 1 serial, 2 telnet) is out of "
     "range"},
    {"BadHandle",
     Door32({{2, "seven"}}),
     {},
     "drop file DOOR32.SYS: DOOR32.SYS line 2 (socket handle) is not a number"},
    {"BadEmulation",
     Door32({{10, "9"}}),
     {},
     "drop file DOOR32.SYS: DOOR32.SYS line 10 (emulation: 0 to 4) is out of range"},
    {"BadNode",
     Door32({{11, "node"}}),
     {},
     "drop file DOOR32.SYS: DOOR32.SYS line 11 (node) is not a number"},
    {"Empty",
     std::string("\r\n"),
     {},
     "drop file DOOR32.SYS: neither DOOR32.SYS (a comm type on line 1) nor DOOR.SYS (a port "
     "such as COM1: on line 1)"},
    {"HandleNotOpen",
     Door32({{2, "77"}}),
     {},
     "the drop file's socket handle 77 is not an open socket"},
    {"HandleNotASocket",
     Door32({{2, "2"}}),
     {},
     "the drop file's socket handle 2 is not an open socket"},
    {"SpoolNotThere",
     Door32(),
     {"--spool", "nowhere"},
     "spool directory nowhere: No such file or directory"},
    {"SpoolAFile",
     Door32(),
     {"--spool", "DOOR32.SYS"},
     "spool directory DOOR32.SYS: not a directory"},
    {"LogNotThere",
     Door32(),
     {"--log", "nowhere/door.log"},
     "log nowhere/door.log: No such file or directory",
     false},
};

class BadStart : public ::testing::TestWithParam<BadStartCase> {};

TEST_P(BadStart, IsOneLineOnStandardErrorAndInTheLogWithStatusTwoAndNothingForTheCaller) {
  const BadStartCase& c = GetParam();
  Door door;
  door.dropFile = c.dropFile;
  door.args.insert(door.args.end(), c.args.begin(), c.args.end());
  door.start();
  const ExitResult result = door.pty.waitExit();
  EXPECT_EQ(result.code, 2) << result.describe();
  EXPECT_EQ(door.pty.fileContents("stderr"), "zarnapp: " + std::string(c.line) + "\n");
  if (c.logged) {
    EXPECT_EQ(door.log(), std::vector<std::string>{c.line});
  }
  EXPECT_EQ(door.pty.raw(), "") << "nothing on the connection";
  EXPECT_EQ(door.pty.fileContents("stdout"), "");
}

INSTANTIATE_TEST_SUITE_P(Door, BadStart, ::testing::ValuesIn(kBadStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// The board's part played by the test: it accepts the caller's telnet connection and starts the
// door with it as the DOOR32.SYS socket handle, or on standard input and output with a comm
// type 0 (the door speaks telnet on a TCP socket there by itself); the caller's screen is the
// telnet client's.
TEST(Door, ARealTelnetClientIsTakenThroughTheWholeRun) {
  const std::optional<std::string> client = TelnetClient();
  if (!client) GTEST_SKIP() << "no telnet client: install inetutils-telnet";
  const struct {
    const char* what;
    std::string dropFile;
    int handle;
  } cases[] = {
      {"the socket handle", Door32(), kHandle},
      {"standard input and output", Door32({{1, "0"}, {2, "-1"}}), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Listener board;
    ASSERT_GT(board.port, 0) << "no loopback socket: " << std::strerror(errno);
    PtyScreen caller(*client);
    caller.start(TelnetDial(board.port));
    const int connection = board.accept(PtyScreen::kDeadline);
    ASSERT_GE(connection, 0) << "the telnet client did not connect";

    Door door;
    door.dropFile = c.dropFile;
    door.caller = CallerConnection{.handle = c.handle, .socket = connection, .telnet = true};
    door.args = {"--baud", "0", "--charset", "utf8"};  // the client's terminal reads UTF-8
    door.start();
    ASSERT_TRUE(RunThrough(caller, door.pty));
    ExpectApplications(door.spool, {});
    EXPECT_TRUE(caller.waitExit().ended) << "the client sees the connection closed";
  }
}

}  // namespace

}  // namespace zarn
