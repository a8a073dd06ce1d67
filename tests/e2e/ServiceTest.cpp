#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/DoorChecks.h"
#include "tests/support/PtyScreen.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/ServiceFiles.h"

namespace zarn {

namespace {

namespace fs = std::filesystem;

// The telnet service's unit.
constexpr const char* kTelnetUnit = "zarnapp@.service";

// The fields of the shipped inetd.conf line: service, socket type, protocol, wait/nowait,
// user, program, then the program's arguments from its argv[0] on.
std::vector<std::string> InetdFields() {
  std::ifstream in(ServiceFile("inetd.conf"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') return Words(line);
  }
  return {};
}
constexpr std::size_t kInetdUser = 4, kInetdProgram = 5, kInetdArgv0 = 6;

// An engine as a sysop runs it, listening on 127.0.0.1:port and starting the program with the
// shipped options; what it is made of is written in `dir`.
struct EngineCase {
  const char* name;
  const char* path;
  const char* package;  // Debian's, for the skip message
  std::function<std::vector<std::string>(int port, const fs::path& dir)> command;
};

void PrintTo(const EngineCase& c, std::ostream* os) {
  *os << c.name;
}

// The user this test runs as, in place of the service's own.
std::string ThisUser() {
  const passwd* user = ::getpwuid(::geteuid());
  return user != nullptr ? user->pw_name : std::to_string(::geteuid());
}

const EngineCase kEngines[] = {
    // zarnapp.socket's Accept=yes with zarnapp@.service's StandardInput=socket: the connection
    // as standard input and output, the inetd way.
    {"SystemdSocketActivation", "/usr/bin/systemd-socket-activate", "systemd",
     [](int port, const fs::path& dir) {
       std::vector<std::string> command = {"/usr/bin/systemd-socket-activate", "--accept",
                                           "--inetd", "--listen=127.0.0.1:" + std::to_string(port)};
       for (const std::string& word : InScratch(UnitCommand(kTelnetUnit), dir))
         command.push_back(word);
       return command;
     }},
    // In the foreground (-i) with its own configuration file, debugging output to the file.
    {"OpenbsdInetd", "/usr/sbin/inetd", "openbsd-inetd",
     [](int port, const fs::path& dir) {
       std::vector<std::string> fields = InetdFields();
       if (fields.size() <= kInetdArgv0) return std::vector<std::string>{};
       fields[0] = "127.0.0.1:" + std::to_string(port);
       fields[kInetdUser] = ThisUser();
       std::string line;
       for (const std::string& field : InScratch(fields, dir)) line += field + " ";
       const fs::path configuration = dir / "inetd.conf";
       std::ofstream(configuration) << line << "\n";
       return std::vector<std::string>{"/usr/sbin/inetd", "-d", "-i", configuration.string()};
     }},
};

class Service : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Service, TakesARealTelnetCallerThroughTheWholeRunIntoTheSpool) {
  const EngineCase& c = GetParam();
  if (::access(c.path, X_OK) != 0) GTEST_SKIP() << "no " << c.path << ": install " << c.package;
  const std::optional<std::string> client = TelnetClient();
  if (!client) GTEST_SKIP() << "no telnet client: install inetutils-telnet";

  PtyScreen caller(*client);
  const fs::path& dir = caller.dir();
  fs::create_directory(dir / "spool");
  fs::create_directory(dir / "log");
  const ReservedPort reserved;
  const int port = reserved.port();
  ASSERT_GT(port, 0) << "no loopback port: " << std::strerror(errno);
  const std::vector<std::string> command = c.command(port, dir);
  ASSERT_FALSE(command.empty()) << "no command in the shipped files";
  ServerProcess engine(command, dir / "engine.out");
  ASSERT_TRUE(engine.waitListening(port));

  caller.start(TelnetDial(port));
  ASSERT_TRUE(AnswerToTheEnd(caller));
  EXPECT_TRUE(caller.waitExit().ended) << "the client sees the connection closed";
  const std::vector<std::string> names = ExpectApplications(dir / "spool", kNetworkCaller);
  ASSERT_EQ(names.size(), 1u);
  const std::string log = OptionValue(InScratch(UnitCommand(kTelnetUnit), dir), "--log");
  // The caller's address first: the engine's connection from the client on loopback.
  EXPECT_EQ(LogLines(log),
            (std::vector<std::string>{"node 0: caller 127.0.0.1", StartLine(kNetworkCaller),
                                      "node 0: end, completed, application " + names.front()}));
}

INSTANTIATE_TEST_SUITE_P(Service, Service, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Service, TheInetdLineRunsTheUnitsCommand) {
  const std::vector<std::string> unit = UnitCommand(kTelnetUnit);
  const std::vector<std::string> inetd = InetdFields();
  ASSERT_FALSE(unit.empty());
  ASSERT_GT(inetd.size(), kInetdArgv0);
  EXPECT_EQ(inetd[kInetdProgram], unit.front());
  EXPECT_EQ(std::vector<std::string>(inetd.begin() + kInetdArgv0 + 1, inetd.end()),
            std::vector<std::string>(unit.begin() + 1, unit.end()));
}

}  // namespace

}  // namespace zarn
