#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Renderer.h"
#include "tests/support/BbsTerminalCheck.h"
#include "tests/support/DoorChecks.h"
#include "tests/support/PtyProcess.h"
#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

namespace fs = std::filesystem;

const fs::path kDropFiles = fs::path(ZARN_SOURCE_DIR) / "tests/unit/application/dropfiles";

// The DOOR.SYS fixture with its first line (the port) replaced, as a board writes it for a
// caller it hands over on the door's standard input and output.
std::string DoorSysOnPort(const std::string& port) {
  std::istringstream in(ReadWholeFile(kDropFiles / "DOOR.SYS"));
  std::string line;
  std::getline(in, line);
  std::string file = port + "\r\n";
  while (std::getline(in, line)) file += line + "\n";  // each line keeps its CR
  return file;
}

// A run on the pseudo-terminal that is, for a board's door, the pseudo-terminal the board gave
// it (TERM as the board left it), and for a local or SSH run the user's own terminal.
struct BoardTerminalCase {
  const char* name;
  std::string dropFileName;  // empty: no drop file, a local run
  std::string dropFile;
  std::vector<std::string> env;  // TERM and COLORTERM set or unset
  Caller caller;
};

void PrintTo(const BoardTerminalCase& c, std::ostream* os) {
  *os << c.name;
}

const Caller kPtyCaller{.record = 12,
                        .handle = "moth",
                        .realName = "Rick Greer",
                        .node = 2,
                        .bbsName = "Zarn HQ",
                        .connection = "terminal"};
const Caller kDoorSysCaller{
    .record = 42, .handle = "möth", .node = 5, .bbsName = "", .connection = "terminal"};

const BoardTerminalCase kBoardTerminals[] = {
    // Synchronet's stdio doors (pc3; cons25 on FreeBSD), ENiGMA½'s node-pty (xterm), a board
    // run as a daemon (none).
    {"Door32WithTermPc3",
     "DOOR32.SYS",
     ReadWholeFile(kDropFiles / "door32-pty.sys"),
     {"TERM=pc3", "COLORTERM"},
     kPtyCaller},
    {"Door32WithTermCons25",
     "DOOR32.SYS",
     ReadWholeFile(kDropFiles / "door32-pty.sys"),
     {"TERM=cons25", "COLORTERM"},
     kPtyCaller},
    {"Door32WithTermXterm",
     "DOOR32.SYS",
     ReadWholeFile(kDropFiles / "door32-pty.sys"),
     {"TERM=xterm-256color", "COLORTERM=truecolor"},
     kPtyCaller},
    {"Door32WithTermUnset",
     "DOOR32.SYS",
     ReadWholeFile(kDropFiles / "door32-pty.sys"),
     {"TERM", "COLORTERM"},
     kPtyCaller},
    {"DoorSysOnCom0WithTermXterm",
     "DOOR.SYS",
     DoorSysOnPort("COM0:"),
     {"TERM=xterm", "COLORTERM"},
     kDoorSysCaller},
    // A local or SSH run on a BBS terminal: TERM is the user's.
    {"LocalWithTermAnsi", "", "", {"TERM=ansi", "COLORTERM"}, {}},
    {"LocalWithTermAnsiBbs", "", "", {"TERM=ansi-bbs", "COLORTERM=truecolor"}, {}},
    {"LocalWithTermSyncterm", "", "", {"TERM=syncterm", "COLORTERM"}, {}},
};

class BoardTerminal : public ::testing::TestWithParam<BoardTerminalCase> {};

// The whole run is drawn for a BBS terminal in raw CP437, from the first frame to the give-back:
// no UTF-8 glyph, no autowrap off, no scroll region, no SGR 90-97, nothing a BBS terminal does
// not take; and the terminal is given back as it was found.
TEST_P(BoardTerminal, DrawsTheWholeRunForABbsTerminal) {
  const BoardTerminalCase& c = GetParam();
  PtyScreen pty;
  const fs::path spool = pty.dir() / "spool";
  Launch launch;
  if (!c.dropFileName.empty()) {
    std::ofstream(pty.dir() / c.dropFileName, std::ios::binary) << c.dropFile;
    fs::create_directory(spool);
    launch.args = {"--door", c.dropFileName, "--spool", spool.string(), "--log", "door.log",
                   "--baud", "0"};
  }
  launch.env = c.env;
  launch.boldIsBright = true;
  pty.start(launch);
  ASSERT_TRUE(RunThrough(pty, pty));

  const std::string& raw = pty.raw();
  EXPECT_EQ(BbsTerminalProblems(raw, false), "");
  EXPECT_NE(raw.find('\xDB'), std::string::npos) << "the title's full blocks as CP437 bytes";
  EXPECT_EQ(raw.find("\u2588"), std::string::npos) << "and not in UTF-8";
  EXPECT_EQ(raw.find("\x1b[?7l"), std::string::npos) << "autowrap is never turned off";
  EXPECT_TRUE(raw.ends_with(GiveBack({.utf8 = false, .profile = Profile::Bbs}))) << "the BBS profile's give-back";
  EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()));
  if (!c.dropFileName.empty()) {
    ExpectApplications(spool, c.caller);
  } else {
    EXPECT_TRUE(pty.fileExists("MO-ZARN.APP"));
  }
}

INSTANTIATE_TEST_SUITE_P(Door, BoardTerminal, ::testing::ValuesIn(kBoardTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
