#include "application/DropFile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace {

using Comm = DropFile::Comm;
using Emulation = DropFile::Emulation;

const std::filesystem::path kFixtures =
    std::filesystem::path(ZARN_SOURCE_DIR) / "tests/unit/application/dropfiles";

// A real name as boards write it: "Rick Gréer", in CP437 in the file, UTF-8 once read.
const char* const kRickGreer =
    "Rick Gr\xC3\xA9"
    "er";

std::string Fixture(const char* name) {
  return FileBytes(kFixtures / name);
}

DropFile Parsed(std::string_view bytes, const DropFileSource& source = {}) {
  const Refusable<DropFile> r = ParseDropFile(bytes, source);
  if (const Refusal* e = RefusalOf(r)) ADD_FAILURE() << e->why;
  return std::holds_alternative<DropFile>(r) ? std::get<DropFile>(r) : DropFile{};
}

std::string ErrorOf(const Refusable<DropFile>& r) {
  const Refusal* e = RefusalOf(r);
  return e != nullptr ? e->why : "parsed";
}

// The file's lines, each ending in CR LF, with line `number` (from 1) replaced.
std::string WithLine(const std::string& file, std::size_t number, std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const auto end = file.find("\r\n", start);
    lines.push_back(file.substr(start, end - start));
    start = end + 2;
  }
  lines.at(number - 1) = text;
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

void PrintTo(const DropFile& d, std::ostream* os) {
  *os << "{comm " << static_cast<int>(d.comm) << ", handle " << d.commHandle << ", bbs \""
      << d.bbsName << "\", record " << d.userRecord << ", real \"" << d.realName << "\", handle \""
      << d.userHandle << "\", minutes " << (d.minutesLeft ? std::to_string(*d.minutesLeft) : "-")
      << ", emulation " << static_cast<int>(d.emulation) << ", node " << d.node << ", rate "
      << (d.lineRate ? std::to_string(*d.lineRate) : "-") << "}";
}

namespace {

TEST(DropFile, FixturesGiveTheirCallers) {
  const DropFile telnet{.comm = Comm::Telnet,
                        .commHandle = 7,
                        .bbsName = "Zarn HQ \xE2\x96\xA0 Node Net",
                        .userRecord = 12,
                        .realName = kRickGreer,
                        .userHandle = "moth",
                        .minutesLeft = 45,
                        .emulation = Emulation::Ansi,
                        .node = 3};
  // LF line ends, no line end after the last line.
  const DropFile local{.comm = Comm::Local,
                       .bbsName = "Zarn HQ",
                       .userRecord = 1,
                       .realName = "Sysop",
                       .userHandle = "zarn",
                       .minutesLeft = 60,
                       .emulation = Emulation::Ansi,
                       .node = 1};
  // DOOR.SYS names no BBS and no handle of the connection; COM1: is a real serial line.
  const DropFile doorSys{.comm = Comm::Serial,
                         .bbsName = "",
                         .userRecord = 42,
                         .realName = kRickGreer,
                         .userHandle = "m\xC3\xB6th",
                         .minutesLeft = 126,
                         .emulation = Emulation::Ansi,
                         .lineRate = 38400,
                         .node = 5};
  // A stdio door: comm type 0, handle -1, the names in UTF-8.
  const DropFile synchronet{.comm = Comm::Local,
                            .bbsName = "Synchronet Vertrauen",
                            .userRecord = 27,
                            .realName = kRickGreer,
                            .userHandle = "moth",
                            .minutesLeft = 38,
                            .emulation = Emulation::Ansi,
                            .node = 4};
  // The GAP form: 31 lines, 21 of them blank, no alias.
  const DropFile synchronetGap{.comm = Comm::Local,
                               .bbsName = "",
                               .userRecord = 7,
                               .realName = kRickGreer,
                               .userHandle = kRickGreer,
                               .minutesLeft = 42,
                               .emulation = Emulation::Ansi,
                               .node = 2};
  // DORINFO3.DEF: the node from its name, the caller's name from two lines, no alias.
  const DropFile mystic{.comm = Comm::Serial,
                        .bbsName = "Mystic Zarn",
                        .realName = "RICK GREER",
                        .userHandle = "RICK GREER",
                        .minutesLeft = 59,
                        .emulation = Emulation::Ansi,
                        .node = 3};
  // LF line ends; the names in UTF-8.
  const DropFile enigma{.comm = Comm::Telnet,
                        .commHandle = 5,
                        .bbsName = "ENiGMA\xC2\xBD Zarn",
                        .userRecord = 3,
                        .realName = kRickGreer,
                        .userHandle = "m\xC5\x8Dth",
                        .minutesLeft = 30,
                        .emulation = Emulation::Ansi,
                        .node = 1};
  // DOOR.SYS's port as the caller's socket: COM0:SOCKET6.
  const DropFile talisman{.comm = Comm::Telnet,
                          .commHandle = 6,
                          .bbsName = "",
                          .userRecord = 42,
                          .realName = "Rick Greer",
                          .userHandle = "moth",
                          .minutesLeft = 126,
                          .emulation = Emulation::Ansi,
                          .node = 4};
  // 3,540 seconds left; no node in the file.
  const DropFile wwivChain{.comm = Comm::Local,
                           .bbsName = "WWIV Zarn",
                           .userRecord = 27,
                           .realName = "Rick Greer",
                           .userHandle = "MOTH",
                           .minutesLeft = 59,
                           .emulation = Emulation::Ansi,
                           .node = 0};
  // DOOR.SYS's port without its colon: COM0.
  const DropFile wwivDoorSys{.comm = Comm::Local,
                             .bbsName = "",
                             .userRecord = 42,
                             .realName = kRickGreer,
                             .userHandle = "m\xC3\xB6th",
                             .minutesLeft = 126,
                             .emulation = Emulation::Ansi,
                             .node = 1};
  // Door.Sys of 31 lines, which end before the alias.
  const DropFile maximusDoorSys{.comm = Comm::Serial,
                                .bbsName = "",
                                .userRecord = 42,
                                .realName = kRickGreer,
                                .userHandle = kRickGreer,
                                .minutesLeft = 126,
                                .emulation = Emulation::Ansi,
                                .lineRate = 57600,
                                .node = 6};
  // The emulation as a word: ANSI.
  const DropFile maximusDoor32{.comm = Comm::Telnet,
                               .commHandle = 4,
                               .bbsName = "Maximus Zarn",
                               .userRecord = 11,
                               .realName = "Rick Greer",
                               .userHandle = "moth",
                               .minutesLeft = 25,
                               .emulation = Emulation::Ansi,
                               .node = 6};

  const struct {
    const char* file;
    const char* name;  // as the board names it
    DropFile expected;
  } cases[] = {
      {"door32-telnet.sys", "DOOR32.SYS", telnet},
      {"door32-local.sys", "door32.sys", local},
      {"DOOR.SYS", "DOOR.SYS", doorSys},
      {"synchronet-DOOR32.SYS", "DOOR32.SYS", synchronet},
      {"synchronet-gap-DOOR.SYS", "DOOR.SYS", synchronetGap},
      {"mystic-DORINFO3.DEF", "DORINFO3.DEF", mystic},
      {"enigma-DOOR32.SYS", "door32.sys", enigma},
      {"talisman-DOOR.SYS", "DOOR.SYS", talisman},
      {"wwiv-CHAIN.TXT", "CHAIN.TXT", wwivChain},
      {"wwiv-DOOR.SYS", "DOOR.SYS", wwivDoorSys},
      {"maximus-Door.Sys", "Door.Sys", maximusDoorSys},
      {"maximus-DOOR32.SYS", "DOOR32.SYS", maximusDoor32},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parsed(Fixture(c.file), {.name = c.name}), c.expected) << c.file;
}

TEST(DropFile, LineEndsAndBlanksAroundValuesDoNotMatter) {
  const std::string crlf = Fixture("door32-telnet.sys");
  std::string lf = crlf;
  std::erase(lf, '\r');
  EXPECT_EQ(Parsed(lf), Parsed(crlf));
  EXPECT_EQ(Parsed(WithLine(crlf, 7, " \tmoth  ")).userHandle, "moth");
  EXPECT_EQ(Parsed(WithLine(crlf, 11, "  3\t")).node, 3);
  // Lines a board adds after the last one it has to write are not read.
  EXPECT_EQ(Parsed(crlf + "extra\r\n"), Parsed(crlf));
}

TEST(DropFile, MinutesLeftThatBoardsGetWrongMeanNoLimit) {
  const std::string door32 = Fixture("door32-telnet.sys");
  const std::string doorSys = Fixture("DOOR.SYS");
  const std::string dorinfo = Fixture("mystic-DORINFO3.DEF");
  const struct {
    const char* minutes;
    std::optional<int> expected;
  } cases[] = {
      {"1", 1},
      {"1440", 1440},
      {"+30", 30},
      {"0", 0},  // less than a minute: the board's limit is reached
      {"-1", std::nullopt},
      {"-5", std::nullopt},
      {"1441", std::nullopt},
      {"32767", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(WithLine(door32, 9, c.minutes)).minutesLeft, c.expected) << c.minutes;
    EXPECT_EQ(Parsed(WithLine(doorSys, 19, c.minutes)).minutesLeft, c.expected) << c.minutes;
    EXPECT_EQ(Parsed(WithLine(dorinfo, 12, c.minutes), {.name = "DORINFO1.DEF"}).minutesLeft,
              c.expected)
        << c.minutes;
  }
}

TEST(DropFile, ChainTxtGivesSecondsLeftAsWholeMinutes) {
  const std::string chain = Fixture("wwiv-CHAIN.TXT");
  const struct {
    const char* seconds;
    std::optional<int> expected;
  } cases[] = {
      {"3540", 59},
      {"3599", 59},
      {"60", 1},
      {"59", 0},
      {"0", 0},
      {"3540.000000", 59},
      {"86400", 1440},
      {"86401", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(WithLine(chain, 16, c.seconds), {.name = "CHAIN.TXT"}).minutesLeft, c.expected)
        << c.seconds;
  }
}

TEST(DropFile, CommTypeAndEmulationOfEachForm) {
  const std::string door32 = Fixture("door32-telnet.sys");
  const std::string doorSys = Fixture("DOOR.SYS");
  EXPECT_EQ(Parsed(WithLine(door32, 1, "1")).comm, Comm::Serial);
  EXPECT_EQ(Parsed(WithLine(door32, 1, "1")).commHandle, -1);  // not a handle of the caller's
  // A board with no socket to give writes 0 or less, which the door tells apart.
  for (const int handle : {-1, 0, 7}) {
    const DropFile parsed = Parsed(WithLine(door32, 2, std::to_string(handle)));
    EXPECT_EQ(parsed.comm, Comm::Telnet) << handle;
    EXPECT_EQ(parsed.commHandle, handle);
  }

  // DOOR.SYS's port as boards write it.
  const struct {
    const char* port;
    Comm comm;
    int handle = -1;
  } ports[] = {
      {"COM0:", Comm::Local},
      {"com2:", Comm::Serial},
      {"COM1", Comm::Serial},
      {"COM0", Comm::Local},
      {"COM0:STDIO", Comm::Local},
      {"COM0:SOCKET9", Comm::Telnet, 9},
      {"com0:socket0", Comm::Telnet, 0},
      {"COM1:38400", Comm::Serial},
  };
  for (const auto& p : ports) {
    const DropFile d = Parsed(WithLine(doorSys, 1, p.port));
    EXPECT_EQ(d.comm, p.comm) << p.port;
    EXPECT_EQ(d.commHandle, p.handle) << p.port;
  }

  const struct {
    const char* door32;
    const char* doorSys;
    Emulation expected;
  } emulations[] = {
      {"0", "NG", Emulation::Ascii},          {"1", "GR", Emulation::Ansi},
      {"2", nullptr, Emulation::Avatar},      {"3", "RIP", Emulation::Rip},
      {"4", nullptr, Emulation::MaxGraphics}, {nullptr, "7E", Emulation::Ascii},
      {nullptr, "gr", Emulation::Ansi},       {"ANSI", nullptr, Emulation::Ansi},
      {"ascii", nullptr, Emulation::Ascii},   {"Avatar", nullptr, Emulation::Avatar},
      {"RIP", nullptr, Emulation::Rip},
  };
  for (const auto& e : emulations) {
    if (e.door32) {
      EXPECT_EQ(Parsed(WithLine(door32, 10, e.door32)).emulation, e.expected) << e.door32;
    }
    if (e.doorSys) {
      EXPECT_EQ(Parsed(WithLine(doorSys, 20, e.doorSys)).emulation, e.expected) << e.doorSys;
    }
  }
}

// Only a real serial line paces the drawings: DOOR32.SYS comm type 1, a DOOR.SYS port from
// COM1:, at a rate a serial line has.
TEST(DropFile, ARealSerialLineGivesItsRate) {
  const std::string door32 = WithLine(Fixture("door32-telnet.sys"), 1, "1");
  const std::string doorSys = Fixture("DOOR.SYS");
  const struct {
    const char* rate;
    std::optional<long> expected;
  } rates[] = {
      {"300", 300},           {"2400", 2400},           {"57600", 57600},
      {"299", std::nullopt},  {"115200", std::nullopt}, {"0", std::nullopt},
      {"fast", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& r : rates) {
    EXPECT_EQ(Parsed(WithLine(door32, 3, r.rate)).lineRate, r.expected) << r.rate;
    EXPECT_EQ(Parsed(WithLine(doorSys, 2, r.rate)).lineRate, r.expected) << r.rate;
  }
  // A telnet caller, a local one, a port without its colon or on standard input and output:
  // no serial line of this program's.
  const struct {
    std::string file;
    const char* what;
  } none[] = {
      {WithLine(door32, 1, "2"), "DOOR32.SYS comm type 2"},
      {WithLine(door32, 1, "0"), "DOOR32.SYS comm type 0"},
      {WithLine(doorSys, 1, "COM0:"), "COM0:"},
      {WithLine(doorSys, 1, "COM1"), "COM1"},
      {WithLine(doorSys, 1, "COM1:STDIO"), "COM1:STDIO"},
      {WithLine(doorSys, 1, "COM0:SOCKET5"), "COM0:SOCKET5"},
  };
  for (const auto& n : none) EXPECT_EQ(Parsed(n.file).lineRate, std::nullopt) << n.what;
  EXPECT_EQ(Parsed(WithLine(doorSys, 1, "COM1:38400")).lineRate, 38400);
}

TEST(DropFile, ABlankAliasIsTheRealName) {
  const struct {
    std::string file;
    std::size_t line;
    const char* name;
  } cases[] = {
      {Fixture("door32-telnet.sys"), 7, "DOOR32.SYS"},
      {Fixture("DOOR.SYS"), 36, "DOOR.SYS"},
      {Fixture("wwiv-CHAIN.TXT"), 2, "CHAIN.TXT"},
  };
  for (const auto& c : cases) {
    const DropFile d = Parsed(WithLine(c.file, c.line, "  "), {.name = c.name});
    EXPECT_EQ(d.userHandle, d.realName) << c.name;
    EXPECT_FALSE(d.userHandle.empty()) << c.name;
  }
}

// Valid UTF-8 stays as it is; anything else is CP437.
TEST(DropFile, NamesAreReadAsUtf8WhenTheyAreThatElseAsCp437) {
  const std::string door32 = Fixture("door32-telnet.sys");
  const struct {
    const char* written;
    const char* read;
  } cases[] = {
      {"Rick Gr\xC3\xA9"
       "er",
       "Rick Gr\xC3\xA9"
       "er"},
      {"Rick Gr\x82"
       "er",
       "Rick Gr\xC3\xA9"
       "er"},
      {"\xE2\x96\x88 block", "\xE2\x96\x88 block"},  // █ in UTF-8
      {"\xDB block", "\xE2\x96\x88 block"},          // █ in CP437
      {"\xC3\xA9\xFF", "\xE2\x94\x9C\xE2\x8C\x90"},  // not UTF-8 as a whole; 0xFF a blank
      {"moth", "moth"},
  };
  for (const auto& c : cases) {
    const DropFile d = Parsed(WithLine(WithLine(door32, 6, c.written), 4, c.written));
    EXPECT_EQ(d.realName, c.read) << c.written;
    EXPECT_EQ(d.bbsName, c.read) << c.written;
  }
}

TEST(DropFile, DorinfoJoinsTheCallersFirstAndLastNames) {
  const std::string dorinfo = Fixture("mystic-DORINFO3.DEF");
  const struct {
    const char* first;
    const char* last;
    const char* realName;
  } cases[] = {
      {"RICK", "GREER", "RICK GREER"},
      {"", "GREER", "GREER"},
      {"RICK", "", "RICK"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const DropFile d =
        Parsed(WithLine(WithLine(dorinfo, 7, c.first), 8, c.last), {.name = "DORINFO3.DEF"});
    EXPECT_EQ(d.realName, c.realName) << c.first << "/" << c.last;
    EXPECT_EQ(d.userHandle, c.realName) << c.first << "/" << c.last;
  }
}

// DORINFOx.DEF and CHAIN.TXT are told by their names; every other name by the first line.
TEST(DropFile, TheNameTellsTheFormat) {
  const std::string chain = Fixture("wwiv-CHAIN.TXT");
  const std::string dorinfo = Fixture("mystic-DORINFO3.DEF");
  const std::string door32 = Fixture("door32-telnet.sys");
  const std::string doorSys = Fixture("DOOR.SYS");
  const struct {
    std::string bytes;
    const char* name;
    const char* error;  // nullptr: parsed as `like` is
    std::string like{};
    const char* likeName = "";
  } cases[] = {
      {chain, "CHAIN.TXT", nullptr, chain, "chain.txt"},
      {chain, "DOOR32.SYS",
       "DOOR32.SYS line 1 (comm type: 0 local, 1 serial, 2 telnet) is out of range"},
      {chain, "", "DOOR32.SYS line 1 (comm type: 0 local, 1 serial, 2 telnet) is out of range"},
      {dorinfo, "dorinfo3.def", nullptr, dorinfo, "DORINFO3.DEF"},
      {dorinfo, "DORINFO0.DEF",
       "neither DOOR32.SYS (a comm type on line 1) nor DOOR.SYS (a port such as COM1: on line "
       "1)"},
      {dorinfo, "DOOR.SYS",
       "neither DOOR32.SYS (a comm type on line 1) nor DOOR.SYS (a port such as COM1: on line "
       "1)"},
      // DOOR32.SYS and DOOR.SYS tell each other apart by their first lines, whatever the name.
      {doorSys, "DOOR32.SYS", nullptr, doorSys, "DOOR.SYS"},
      {door32, "DOOR.SYS", nullptr, door32, "DOOR32.SYS"},
      {door32, "door32.txt", nullptr, door32, "DOOR32.SYS"},
  };
  for (const auto& c : cases) {
    const Refusable<DropFile> r = ParseDropFile(c.bytes, {.name = c.name});
    if (c.error) {
      EXPECT_EQ(ErrorOf(r), c.error) << c.name;
    } else {
      EXPECT_EQ(r, ParseDropFile(c.like, {.name = c.likeName})) << c.name;
      EXPECT_EQ(ErrorOf(r), "parsed") << c.name;
    }
  }
}

// The node: the file's, else its name's (DORINFOx.DEF), else the board's environment's.
TEST(DropFile, TheNodeComesFromTheFileItsNameOrTheEnvironment) {
  const std::string dorinfo = Fixture("mystic-DORINFO3.DEF");
  const std::string chain = Fixture("wwiv-CHAIN.TXT");
  const std::string door32 = Fixture("door32-telnet.sys");
  const struct {
    std::string bytes;
    const char* name;
    std::optional<int> environment;
    int node;
  } cases[] = {
      {dorinfo, "DORINFO1.DEF", std::nullopt, 1},
      {dorinfo, "DORINFO9.DEF", 4, 9},
      {dorinfo, "DORINFOA.DEF", std::nullopt, 10},
      {dorinfo, "dorinfob.def", std::nullopt, 11},
      {dorinfo, "DORINFOZ.DEF", std::nullopt, 35},
      {dorinfo, "DORINFO.DEF", std::nullopt, 0},
      {dorinfo, "DORINFO.DEF", 12, 12},
      {chain, "CHAIN.TXT", std::nullopt, 0},
      {chain, "CHAIN.TXT", 7, 7},
      {door32, "DOOR32.SYS", 7, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parsed(c.bytes, {.name = c.name, .environmentNode = c.environment}).node, c.node)
        << c.name << " " << c.environment.value_or(-1);
}

TEST(DropFile, TheEnvironmentNamesTheNodeInSbbsnnumElseTask) {
  const struct {
    const char* sbbsnnum;
    const char* task;
    std::optional<int> node;
  } cases[] = {
      {nullptr, nullptr, std::nullopt},
      {"3", nullptr, 3},
      {nullptr, "7", 7},
      {"3", "7", 3},
      {"node", "7", 7},
      {"", "", std::nullopt},
      {" 5 ", nullptr, 5},
      {"-1", nullptr, std::nullopt},
      {"99999999999", "2", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EnvironmentNode(c.sbbsnnum, c.task), c.node)
        << (c.sbbsnnum ? c.sbbsnnum : "unset") << " " << (c.task ? c.task : "unset");
}

TEST(DropFile, MalformedFilesSayWhatIsWrong) {
  const std::string door32 = Fixture("door32-telnet.sys");
  const std::string doorSys = Fixture("DOOR.SYS");
  const std::string tenLines = door32.substr(0, door32.rfind("3\r\n"));
  const std::string dorinfo = Fixture("mystic-DORINFO3.DEF");
  const std::string chain = Fixture("wwiv-CHAIN.TXT");
  const struct {
    std::string bytes;
    const char* error;
    const char* name = "";
  } cases[] = {
      {"", "the drop file is empty"},
      {"\r\n\r\n",
       "neither DOOR32.SYS (a comm type on line 1) nor DOOR.SYS (a port such as COM1: on "
       "line 1)"},
      {"hello\r\n",
       "neither DOOR32.SYS (a comm type on line 1) nor DOOR.SYS (a port such as COM1: "
       "on line 1)"},
      {"COM:\r\n",
       "neither DOOR32.SYS (a comm type on line 1) nor DOOR.SYS (a port such as COM1: on "
       "line 1)"},
      {tenLines, "DOOR32.SYS too short: 10 of its 11 lines"},
      {doorSys.substr(0, doorSys.find("999999")), "DOOR.SYS too short: 30 of its 31 lines"},
      {dorinfo.substr(0, dorinfo.rfind("-1")), "DORINFOx.DEF too short: 12 of its 13 lines",
       "DORINFO1.DEF"},
      {chain.substr(0, chain.rfind("8N1")), "CHAIN.TXT too short: 30 of its 31 lines", "CHAIN.TXT"},
      {WithLine(door32, 1, "3"),
       "DOOR32.SYS line 1 (comm type: 0 local, 1 serial, 2 telnet) is out of range"},
      {WithLine(door32, 2, "COM1"), "DOOR32.SYS line 2 (socket handle) is not a number"},
      {WithLine(door32, 2, "-4294967296"), "DOOR32.SYS line 2 (socket handle) is out of range"},
      {WithLine(door32, 2, "4294967296"), "DOOR32.SYS line 2 (socket handle) is out of range"},
      {WithLine(door32, 5, "twelve"), "DOOR32.SYS line 5 (user record number) is not a number"},
      {WithLine(door32, 9, "45 min"), "DOOR32.SYS line 9 (minutes left) is not a number"},
      {WithLine(door32, 9, ""), "DOOR32.SYS line 9 (minutes left) is not a number"},
      {WithLine(door32, 10, "5"), "DOOR32.SYS line 10 (emulation: 0 to 4) is out of range"},
      {WithLine(door32, 10, "VT100"),
       "DOOR32.SYS line 10 (emulation: 0 to 4, ANSI, ASCII, AVATAR or RIP) is none of them"},
      {WithLine(door32, 10, ""),
       "DOOR32.SYS line 10 (emulation: 0 to 4, ANSI, ASCII, AVATAR or RIP) is none of them"},
      {WithLine(door32, 11, "-"), "DOOR32.SYS line 11 (node) is not a number"},
      {WithLine(doorSys, 4, "node 5"), "DOOR.SYS line 4 (node) is not a number"},
      {WithLine(doorSys, 19, "lots"), "DOOR.SYS line 19 (minutes left) is not a number"},
      {WithLine(doorSys, 20, "Y"),
       "DOOR.SYS line 20 (graphics mode: GR, NG, 7E or RIP) is none of them"},
      {WithLine(doorSys, 26, "-3"), "DOOR.SYS line 26 (user record number) is out of range"},
      {WithLine(doorSys, 1, "COM1:FAST"),
       "DOOR.SYS line 1 (port: COMn:, COMn:STDIO, COMn:SOCKETn or COMn:rate) is none of them"},
      {WithLine(doorSys, 1, "COM0:SOCKET"),
       "DOOR.SYS line 1 (socket handle of COMn:SOCKETn) is out of range"},
      {WithLine(doorSys, 1, "COM0:SOCKET4294967296"),
       "DOOR.SYS line 1 (socket handle of COMn:SOCKETn) is out of range"},
      {WithLine(dorinfo, 4, "LOCAL"),
       "DORINFOx.DEF line 4 (port: COM0 local, COM1 and up serial) is none of them",
       "DORINFO1.DEF"},
      {WithLine(dorinfo, 10, "3"), "DORINFOx.DEF line 10 (graphics: 0, 1 or 2) is out of range",
       "DORINFO1.DEF"},
      {WithLine(dorinfo, 12, "lots"), "DORINFOx.DEF line 12 (minutes left) is not a number",
       "DORINFO1.DEF"},
      {WithLine(chain, 1, "#27"), "CHAIN.TXT line 1 (user number) is not a number", "CHAIN.TXT"},
      {WithLine(chain, 14, "Y"), "CHAIN.TXT line 14 (ANSI: 1 or 0) is not a number", "CHAIN.TXT"},
      {WithLine(chain, 16, "3540s"), "CHAIN.TXT line 16 (seconds left) is not a number",
       "CHAIN.TXT"},
      {WithLine(chain, 22, "COM1"), "CHAIN.TXT line 22 (COM port) is not a number", "CHAIN.TXT"},
      // The first fault is the one told.
      {WithLine(WithLine(door32, 9, "x"), 5, "y"),
       "DOOR32.SYS line 5 (user record number) is not a number"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(ParseDropFile(c.bytes, {.name = c.name})), c.error) << c.bytes;
}

TEST(DropFile, ReadFindsTheFileInEitherCase) {
  ScratchDirectory dir("dropfile");
  std::filesystem::copy_file(kFixtures / "door32-telnet.sys", "door32.sys");
  std::filesystem::copy_file(kFixtures / "DOOR.SYS", "DOOR.SYS");
  EXPECT_EQ(Parsed(Fixture("door32-telnet.sys")),
            std::get<DropFile>(ReadDropFile((dir.path() / "DOOR32.SYS").string())));
  EXPECT_EQ(Parsed(Fixture("door32-telnet.sys")), std::get<DropFile>(ReadDropFile("door32.sys")));
  EXPECT_EQ(Parsed(Fixture("DOOR.SYS")), std::get<DropFile>(ReadDropFile("door.sys")));
}

// Any case of the name, within its directory: the first in byte order when several match.
TEST(DropFile, ReadFindsTheFileInAnyCase) {
  ScratchDirectory dir("dropfile");
  std::filesystem::create_directory("node6");
  std::filesystem::copy_file(kFixtures / "maximus-Door.Sys", "node6/Door.Sys");
  std::filesystem::copy_file(kFixtures / "mystic-DORINFO3.DEF", "DorInfo3.Def");
  std::filesystem::copy_file(kFixtures / "wwiv-CHAIN.TXT", "chain.TXT");
  std::filesystem::copy_file(kFixtures / "door32-telnet.sys", "DOOR32.sys");
  std::filesystem::copy_file(kFixtures / "synchronet-DOOR32.SYS", "Door32.sys");
  const DropFile maximus = Parsed(Fixture("maximus-Door.Sys"));
  const struct {
    std::string path;
    DropFile expected;
  } cases[] = {
      {"node6/door.sys", maximus},
      {"node6/DOOR.SYS", maximus},
      {(dir.path() / "node6/Door.Sys").string(), maximus},
      // The name found tells the format and the node.
      {"DORINFO3.DEF", Parsed(Fixture("mystic-DORINFO3.DEF"), {.name = "DORINFO3.DEF"})},
      {"CHAIN.TXT", Parsed(Fixture("wwiv-CHAIN.TXT"), {.name = "CHAIN.TXT"})},
      {"door32.sys", Parsed(Fixture("door32-telnet.sys"))},
      {"Door32.sys", Parsed(Fixture("synchronet-DOOR32.SYS"))},
  };
  for (const auto& c : cases) {
    const Refusable<DropFile> r = ReadDropFile(c.path);
    EXPECT_EQ(ErrorOf(r), "parsed") << c.path;
    EXPECT_EQ(r, Refusable<DropFile>(c.expected)) << c.path;
  }
  EXPECT_EQ(ErrorOf(ReadDropFile("node6/DOOR32.SYS")),
            "cannot be opened: No such file or directory");
  EXPECT_EQ(ErrorOf(ReadDropFile("node7/DOOR.SYS")), "cannot be opened: No such file or directory");
}

// A node directory: its drop file in the order DOOR32.SYS, DOOR.SYS, DORINFOx.DEF (the lowest
// node first, DORINFO.DEF last), CHAIN.TXT.
TEST(DropFile, ReadFindsTheDropFileInANodeDirectory) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // fixture, name
    const char* found;                                       // the fixture read; nullptr: none
    const char* foundAs = "";
  } cases[] = {
      {"AllFour",
       {{"wwiv-CHAIN.TXT", "CHAIN.TXT"},
        {"mystic-DORINFO3.DEF", "DORINFO1.DEF"},
        {"DOOR.SYS", "door.sys"},
        {"door32-telnet.sys", "door32.sys"}},
       "door32-telnet.sys"},
      {"DoorSysBeforeDorinfo",
       {{"mystic-DORINFO3.DEF", "DORINFO1.DEF"}, {"maximus-Door.Sys", "Door.Sys"}},
       "maximus-Door.Sys"},
      {"LowestDorinfo",
       {{"mystic-DORINFO3.DEF", "DORINFOA.DEF"},
        {"mystic-DORINFO3.DEF", "DORINFO.DEF"},
        {"mystic-DORINFO3.DEF", "dorinfo2.def"}},
       "mystic-DORINFO3.DEF",
       "DORINFO2.DEF"},
      {"DorinfoBeforeChain",
       {{"wwiv-CHAIN.TXT", "CHAIN.TXT"}, {"mystic-DORINFO3.DEF", "DORINFO.DEF"}},
       "mystic-DORINFO3.DEF",
       "DORINFO.DEF"},
      {"ChainAlone",
       {{"wwiv-CHAIN.TXT", "chain.txt"}, {"DOOR.SYS", "DOOR.BAK"}},
       "wwiv-CHAIN.TXT",
       "CHAIN.TXT"},
      {"None", {{"DOOR.SYS", "notes.txt"}}, nullptr},
  };
  for (const auto& c : cases) {
    ScratchDirectory dir("dropfile");
    std::filesystem::create_directory("node");
    for (const auto& [fixture, name] : c.files)
      std::filesystem::copy_file(kFixtures / fixture, std::filesystem::path("node") / name);
    for (const std::string& path :
         {std::string("node"), std::string("node/"), (dir.path() / "node").string()}) {
      const Refusable<DropFile> r = ReadDropFile(path, 9);
      if (c.found == nullptr) {
        EXPECT_EQ(ErrorOf(r), "a directory with no drop file in it") << c.name;
      } else {
        EXPECT_EQ(r, ParseDropFile(Fixture(c.found), {.name = c.foundAs, .environmentNode = 9}))
            << c.name << " " << path;
      }
    }
  }
}

TEST(DropFile, ReadRefusesWhatIsNoDropFile) {
  ScratchDirectory dir("dropfile");
  std::ofstream("huge.sys", std::ios::binary) << "2\r\n" << std::string(kDropFileLimit, 'x');
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"missing.sys", "cannot be opened: No such file or directory"},
      {"huge.sys", "larger than 64 KiB: not a drop file"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(ReadDropFile(c.path)), c.error) << c.path;
}

// ReadDropFile's error for `path`, read in a child process that an alarm ends should the read
// block: a read that waits fails its case instead of holding up the run.
std::string ErrorReadInAChild(const std::string& path) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    ::alarm(10);
    const std::string error = ErrorOf(ReadDropFile(path));
    const bool written =
        ::write(ends[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  std::string error;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "blocked, ended by signal " + std::to_string(WTERMSIG(status));
  return error;
}

TEST(DropFile, ReadRefusesWhatIsNotARegularFileAtOnce) {
  ScratchDirectory dir("dropfile");
  // A FIFO no board writes to: opening it to read would wait for a writer for ever.
  ASSERT_EQ(::mkfifo("DOOR32.SYS", 0600), 0);
  std::filesystem::create_directory("node1");
  ASSERT_EQ(::mkfifo("node1/door.sys", 0600), 0);  // a node directory's drop file
  std::filesystem::create_symlink("DOOR32.SYS", "fifo-link.sys");
  for (const char* path :
       {"DOOR32.SYS", "door32.sys" /* in the other case */, "fifo-link.sys", "node1", "/dev/null"})
    EXPECT_EQ(ErrorReadInAChild(path), "not a regular file") << path;
}

}  // namespace

}  // namespace zarn
