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

// A real name in CP437: "Rick Gréer".
const char* const kRickGreer =
    "Rick Gr\x82"
    "er";

std::string Fixture(const char* name) {
  return FileBytes(kFixtures / name);
}

DropFile Parsed(std::string_view bytes) {
  const Refusable<DropFile> r = ParseDropFile(bytes);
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

TEST(DropFile, FixturesGiveTheirCallers) {
  const DropFile telnet{.comm = Comm::Telnet,
                        .commHandle = 7,
                        .bbsName = "Zarn HQ \xFE Node Net",
                        .userRecord = 12,
                        .realName = kRickGreer,
                        .userHandle = "moth",
                        .minutesLeft = 45,
                        .emulation = Emulation::Ansi,
                        .node = 3};
  // LF line ends, no line end after the last line; 0 minutes left is no limit.
  const DropFile local{.comm = Comm::Local,
                       .bbsName = "Zarn HQ",
                       .userRecord = 1,
                       .realName = "Sysop",
                       .userHandle = "zarn",
                       .minutesLeft = std::nullopt,
                       .emulation = Emulation::Ansi,
                       .node = 1};
  // DOOR.SYS names no BBS and no handle of the connection.
  const DropFile doorSys{.comm = Comm::Serial,
                         .bbsName = "",
                         .userRecord = 42,
                         .realName = kRickGreer,
                         .userHandle = "m\x94th",
                         .minutesLeft = 126,
                         .emulation = Emulation::Ansi,
                         .node = 5};

  const struct {
    const char* file;
    DropFile expected;
  } cases[] = {
      {"door32-telnet.sys", telnet},
      {"door32-local.sys", local},
      {"DOOR.SYS", doorSys},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(Fixture(c.file)), c.expected) << c.file;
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
  const struct {
    const char* minutes;
    std::optional<int> expected;
  } cases[] = {
      {"1", 1},
      {"1440", 1440},
      {"+30", 30},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"1441", std::nullopt},
      {"32767", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(WithLine(door32, 9, c.minutes)).minutesLeft, c.expected) << c.minutes;
    EXPECT_EQ(Parsed(WithLine(doorSys, 19, c.minutes)).minutesLeft, c.expected) << c.minutes;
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
  EXPECT_EQ(Parsed(WithLine(doorSys, 1, "COM0:")).comm, Comm::Local);
  EXPECT_EQ(Parsed(WithLine(doorSys, 1, "com2:")).comm, Comm::Serial);

  const struct {
    const char* door32;
    const char* doorSys;
    Emulation expected;
  } emulations[] = {
      {"0", "NG", Emulation::Ascii},          {"1", "GR", Emulation::Ansi},
      {"2", nullptr, Emulation::Avatar},      {"3", "RIP", Emulation::Rip},
      {"4", nullptr, Emulation::MaxGraphics}, {nullptr, "7E", Emulation::Ascii},
      {nullptr, "gr", Emulation::Ansi},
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

TEST(DropFile, MalformedFilesSayWhatIsWrong) {
  const std::string door32 = Fixture("door32-telnet.sys");
  const std::string doorSys = Fixture("DOOR.SYS");
  const std::string tenLines = door32.substr(0, door32.rfind("3\r\n"));
  const struct {
    std::string bytes;
    const char* error;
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
      {doorSys.substr(0, doorSys.find("Sysop")), "DOOR.SYS too short: 34 of its 52 lines"},
      {WithLine(door32, 1, "3"),
       "DOOR32.SYS line 1 (comm type: 0 local, 1 serial, 2 telnet) is out of range"},
      {WithLine(door32, 2, "COM1"), "DOOR32.SYS line 2 (socket handle) is not a number"},
      {WithLine(door32, 2, "-4294967296"), "DOOR32.SYS line 2 (socket handle) is out of range"},
      {WithLine(door32, 2, "4294967296"), "DOOR32.SYS line 2 (socket handle) is out of range"},
      {WithLine(door32, 5, "twelve"), "DOOR32.SYS line 5 (user record number) is not a number"},
      {WithLine(door32, 9, "45 min"), "DOOR32.SYS line 9 (minutes left) is not a number"},
      {WithLine(door32, 9, ""), "DOOR32.SYS line 9 (minutes left) is not a number"},
      {WithLine(door32, 10, "5"), "DOOR32.SYS line 10 (emulation: 0 to 4) is out of range"},
      {WithLine(door32, 11, "-"), "DOOR32.SYS line 11 (node) is not a number"},
      {WithLine(doorSys, 4, "node 5"), "DOOR.SYS line 4 (node) is not a number"},
      {WithLine(doorSys, 19, "lots"), "DOOR.SYS line 19 (minutes left) is not a number"},
      {WithLine(doorSys, 20, "Y"),
       "DOOR.SYS line 20 (graphics mode: GR, NG, 7E or RIP) is none of them"},
      {WithLine(doorSys, 26, "-3"), "DOOR.SYS line 26 (user record number) is out of range"},
      // The first fault is the one told.
      {WithLine(WithLine(door32, 9, "x"), 5, "y"),
       "DOOR32.SYS line 5 (user record number) is not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(ParseDropFile(c.bytes)), c.error) << c.bytes;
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
  std::filesystem::create_symlink("DOOR32.SYS", "fifo-link.sys");
  for (const char* path :
       {"DOOR32.SYS", "door32.sys" /* in the other case */, "fifo-link.sys", "node1", "/dev/null"})
    EXPECT_EQ(ErrorReadInAChild(path), "not a regular file") << path;
}

}  // namespace

}  // namespace zarn
