// The applicants' SSH account, end to end: Debian's OpenSSH server on a loopback port of its
// own, with its own configuration and host key in a scratch directory (never the machine's
// sshd, configuration or keys), and the OpenSSH client in a pseudo-terminal read through
// libvterm.

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DoorChecks.h"
#include "tests/support/PtyProcess.h"
#include "tests/support/PtyScreen.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ServerProcess.h"

namespace zarn {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSshd = "/usr/sbin/sshd";  // an absolute path: sshd re-executes itself
constexpr const char* kSsh = "/usr/bin/ssh";
constexpr const char* kKeygen = "/usr/bin/ssh-keygen";
// Where sshd running as root wants its empty privilege-separation directory.
constexpr const char* kPrivilegeSeparationDir = "/run/sshd";

// An applicant over SSH: the door on sshd's pty, nothing known of them.
const Caller kApplicant{
    .record = 0, .handle = "", .realName = "", .node = 0, .bbsName = "", .connection = "terminal"};

// A word for the shell sshd runs the forced command with, taken as it stands.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (const char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// Polls the condition until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = Clock::now() + PtyScreen::kDeadline;
  while (!condition()) {
    if (Clock::now() >= end) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

// The user the tests run as, whom sshd logs in with a key and whose shell runs the forced
// command.
struct TestUser {
  std::string name;
  std::string shell;
};

TestUser CurrentUser() {
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr) return {};
  return {entry->pw_name, entry->pw_shell != nullptr ? entry->pw_shell : ""};
}

// Why sshd cannot be run here, or nothing.
std::string WhySshCannotRun(const TestUser& user) {
  for (const char* program : {kSshd, kSsh, kKeygen}) {
    if (access(program, X_OK) != 0)
      return std::string(program) + " is missing: install openssh-server and openssh-client";
  }
  if (user.name.empty()) return "the user the tests run as has no name";
  // sshd runs the forced command as `shell -c COMMAND`: nologin or false would refuse it.
  const std::string shell = fs::path(user.shell).filename();
  if (shell.empty() || shell == "nologin" || shell == "false")
    return "the login shell of " + user.name + " (" + user.shell + ") runs no command";
  // sshd hands a session's pty over to the tty group, which a server run by another user than
  // root can do only for a member of that group.
  if (const group* tty = getgrnam("tty"); geteuid() != 0 && tty != nullptr) {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(
        std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    if (getegid() != tty->gr_gid &&
        std::find(groups.begin(), groups.end(), tty->gr_gid) == groups.end())
      return "sshd run by " + user.name + ", not root, gives a pty only to a member of the tty " +
             "group";
  }
  if (geteuid() == 0 && !fs::is_directory(kPrivilegeSeparationDir) &&
      mkdir(kPrivilegeSeparationDir, 0755) != 0 && errno != EEXIST) {
    return std::string("sshd runs as root only with ") + kPrivilegeSeparationDir +
           ", which cannot be made: " + std::strerror(errno);
  }
  return "";
}

// sshd -D -e with its own configuration in a scratch directory; the applicants' forced command
// writes to the spool and log there. Ended, with every session under it, on the way out.
class SshServer {
 public:
  SshServer() : user_(CurrentUser()) {}

  // Makes the keys and the configuration and starts the server; false, with the failure
  // reported, when it does not start.
  bool start() {
    fs::create_directory(spool());
    for (const char* key : {"host_key", "client_key"}) {
      if (RunToEnd({kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", path(key)},
                   dir_.path() / "keys") != 0) {
        ADD_FAILURE() << "ssh-keygen failed: " << ReadWholeFile(dir_.path() / "keys");
        return false;
      }
    }
    fs::copy_file(dir_.path() / "client_key.pub", dir_.path() / "authorized_keys");
    if (port_ <= 0) {
      ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
      return false;
    }
    std::ofstream(dir_.path() / "known_hosts")
        << "[127.0.0.1]:" << port_ << " " << HostKeyText() << "\n";
    std::ofstream(dir_.path() / "sshd_config") << Configuration();
    sshd_.emplace(std::vector<std::string>{kSshd, "-D", "-e", "-f", path("sshd_config")},
                  dir_.path() / "sshd.log");
    const auto listening = sshd_->waitListening(port_);
    if (!listening) ADD_FAILURE() << listening.message();
    return static_cast<bool>(listening);
  }
  const TestUser& user() const { return user_; }

  fs::path spool() const { return dir_.path() / "spool"; }
  fs::path log() const { return dir_.path() / "ssh.log"; }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  int port() const { return port_; }

  // The client's command line for the test's login: the scratch key and known host alone
  // (nothing of the machine's or the user's ssh configuration), a pty on the server even with
  // a command asked for, then `extra` options and that command.
  std::vector<std::string> clientArgs(const std::vector<std::string>& extra = {},
                                      const std::vector<std::string>& command = {}) const {
    std::vector<std::string> args = {"-F", "/dev/null",
                                     "-p", std::to_string(port_),
                                     "-i", path("client_key"),
                                     "-o", "IdentitiesOnly=yes",
                                     "-o", "UserKnownHostsFile=" + path("known_hosts"),
                                     "-o", "GlobalKnownHostsFile=/dev/null",
                                     "-o", "StrictHostKeyChecking=yes",
                                     "-o", "BatchMode=yes",
                                     "-tt"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(user_.name + "@127.0.0.1");
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

 private:
  // "ssh-ed25519 AAAA...", the host key as known_hosts names it.
  std::string HostKeyText() const {
    std::string text = ReadWholeFile(dir_.path() / "host_key.pub");
    const auto end = text.find(' ', text.find(' ') + 1);
    return text.substr(0, end);
  }

  std::string Configuration() const {
    std::ostringstream c;
    c << "# The server: on loopback only, with the scratch host key, nothing of the machine's.\n"
      << "ListenAddress 127.0.0.1:" << port_ << "\n"
      << "HostKey " << path("host_key") << "\n"
      << "PidFile none\n"
      << "# The test's login: a key from a scratch file, which lies outside the user's home in\n"
      << "# a directory StrictModes would refuse; no PAM, so nothing of the machine's own stack\n"
      << "# takes part, and no password.\n"
      << "AuthorizedKeysFile " << path("authorized_keys") << "\n"
      << "StrictModes no\n"
      << "UsePAM no\n"
      << "PasswordAuthentication no\n"
      << "KbdInteractiveAuthentication no\n"
      << "# What Debian's sshd_config turns on for everyone, which the block must override.\n"
      << "X11Forwarding yes\n"
      << "AcceptEnv LANG LC_*\n"
      << "\n"
      << "# The applicants' block as the README gives it, but for the test's user. It differs\n"
      << "# from the README's in three lines:\n"
      << "# - Match User names the test's user, not apply: a test creates no account;\n"
      << "# - AuthenticationMethods publickey, not none: none lets in an account whose\n"
      << "#   password is empty, which the test's user's is not, so the README's\n"
      << "#   PasswordAuthentication and PermitEmptyPasswords lines are left out too;\n"
      << "# - ForceCommand runs the build's program on the scratch spool and log, with\n"
      << "#   --baud 0 so that the drawing is not paced.\n"
      << "# Under the sanitizers SetEnv hands their options to the program as well.\n"
      << "Match User " << user_.name << "\n"
      << "    ForceCommand " << ShellWord(ZARNAPP_BINARY) << " --spool "
      << ShellWord(spool().string()) << " --log " << ShellWord(log().string()) << " --baud 0\n";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) c << "    SetEnv " << name << "=" << value << "\n";
    }
    c << "    AuthenticationMethods publickey\n"
      << "    DisableForwarding yes\n"
      << "    PermitTunnel no\n"
      << "    AcceptEnv TERM\n"
      << "    MaxSessions 1\n"
      << "    ClientAliveInterval 15\n"
      << "    ClientAliveCountMax 4\n"
      << "    UnusedConnectionTimeout 1m\n";
    return c.str();
  }

  ScratchDirectory dir_{"zarnapp-ssh"};
  TestUser user_;
  ReservedPort reserved_;
  int port_ = reserved_.port();
  std::optional<ServerProcess> sshd_;  // ended before the directory goes
};

// Each test has a server of its own, or is skipped where sshd cannot run.
class Ssh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhySshCannotRun(server.user()); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(server.start());
  }
  SshServer server;
};

Launch ClientLaunch(std::vector<std::string> args, std::vector<std::string> env = {}) {
  Launch launch;
  launch.args = std::move(args);
  launch.env = std::move(env);
  return launch;
}

TEST_F(Ssh, AnApplicantIsTakenThroughTheWholeRunIntoTheSpoolWithItsRecordAndTheLog) {
  PtyScreen client(kSsh);
  client.start(ClientLaunch(server.clientArgs()));
  ASSERT_TRUE(RunThrough(client, client));

  const std::vector<std::string> names = ExpectApplications(server.spool(), kApplicant);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(LogLines(server.log()),
            (std::vector<std::string>{StartLine(kApplicant),
                                      "node 0: end, completed, application " + names.front()}));
}

// The account has no shell: whatever the client asks to run, the door runs. An applicant who
// hangs up leaves nothing.
TEST_F(Ssh, ACommandAskedForRunsTheDoorInsteadAndAHangupLeavesNothing) {
  const fs::path touched = server.path("touched");
  PtyScreen client(kSsh);
  client.start(ClientLaunch(server.clientArgs({}, {"touch", touched.string()})));
  ASSERT_TRUE(WaitForKeyBanner(client, 17));
  EXPECT_FALSE(fs::exists(touched)) << "the command ran";

  client.hangUp();
  const std::string end = "node 0: end, carrier lost, no application";
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> lines = LogLines(server.log());
    return !lines.empty() && lines.back() == end;
  })) << "the log's last line is not \""
      << end << "\"";
  EXPECT_EQ(Listing(server.spool()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(touched));
}

// The limit on sessions: a second session on one connection (the client's multiplexing) is
// refused while the first runs the door.
TEST_F(Ssh, ASecondSessionOnTheSameConnectionIsRefused) {
  const std::string control = "ControlPath=" + server.path("control");
  PtyScreen first(kSsh), second(kSsh);
  first.start(ClientLaunch(server.clientArgs({"-o", "ControlMaster=yes", "-o", control})));
  ASSERT_TRUE(WaitForKeyBanner(first, 17));
  second.start(ClientLaunch(server.clientArgs({"-o", "ControlMaster=no", "-o", control})));
  ASSERT_TRUE(second.waitFor(
      [&] { return second.raw().find("Session open refused by peer") != std::string::npos; },
      "the client saying its session is refused"));
  // The client then makes a connection of its own, with its own session: the limit holds per
  // connection, not per account.
  EXPECT_TRUE(WaitForKeyBanner(second, 17));
  first.type(" ");
  EXPECT_TRUE(first.waitForPrompt("handle: ")) << "the first session goes on";
}

sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A listening Unix-domain socket, closed on the way out.
struct UnixListener {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  explicit UnixListener(const std::string& path) {
    const sockaddr_un address = UnixAddress(path);
    if (fd >= 0 && (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    listen(fd, 4) != 0)) {
      close(fd);
      fd = -1;
    }
  }
  ~UnixListener() {
    if (fd >= 0) close(fd);
  }
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;
};

int ConnectUnix(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = UnixAddress(path);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}

using Words = std::vector<std::string>;

// How the client asks for a forwarding, and what it says when the server refuses. The targets
// listen: the server's own port, which answers when reached, and a socket of the test's. Agent
// forwarding is not here, as the client asks for it with no reply to wait for, nor tunnels,
// which need a tun device on the client's side.
struct ForwardCase {
  const char* name;
  Words (*options)(const SshServer&);
  const char* refusal;  // on the client's terminal
  // The client's own end of a forwarding from its side, which the test connects to; empty for
  // one that the server would open.
  const char* clientSocket = "";
  Words env = {};
};

void PrintTo(const ForwardCase& c, std::ostream* os) {
  *os << c.name;
}

std::string ServerPort(const SshServer& s) {
  return "127.0.0.1:" + std::to_string(s.port());
}

const ForwardCase kForwards[] = {
    {"TcpFromTheClientSide",
     [](const SshServer& s) {
       return Words{"-L", s.path("tcp.sock") + ":" + ServerPort(s)};
     },
     "open failed: administratively prohibited", "tcp.sock"},
    // sshd gives this refusal the reason "connect failed" (its log says "refused streamlocal
    // port forward"); that the target socket sees nothing tells it from a failed connection.
    {"StreamLocalFromTheClientSide",
     [](const SshServer& s) {
       return Words{"-L", s.path("unix.sock") + ":" + s.path("target.sock")};
     },
     "open failed: connect failed", "unix.sock"},
    {"TcpFromTheServerSide",
     [](const SshServer& s) {
       return Words{"-R", "127.0.0.1:0:" + ServerPort(s)};
     },
     "remote port forwarding failed for listen port 0"},
    {"StreamLocalFromTheServerSide",
     [](const SshServer& s) {
       return Words{"-R", s.path("remote.sock") + ":" + ServerPort(s)};
     },
     "remote port forwarding failed for listen path"},
    {"X11",
     [](const SshServer&) { return Words{"-X"}; },
     "X11 forwarding request failed",
     "",
     {"DISPLAY=:0"}},
};

class SshForwarding : public Ssh, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(SshForwarding, IsRefusedWhileTheDoorRuns) {
  const ForwardCase& c = GetParam();
  UnixListener target(server.path("target.sock"));
  ASSERT_GE(target.fd, 0) << std::strerror(errno);

  PtyScreen client(kSsh);
  client.start(ClientLaunch(server.clientArgs(c.options(server)), c.env));
  ASSERT_TRUE(WaitForKeyBanner(client, 17));
  if (*c.clientSocket != '\0') {
    // A connection to the client's end goes nowhere: the client closes it, and neither does
    // the server's port answer on it nor does the target see it.
    const int connection = ConnectUnix(server.path(c.clientSocket));
    ASSERT_GE(connection, 0) << "the client does not listen: " << std::strerror(errno);
    std::string received;
    EXPECT_TRUE(WaitUntil([&] {
      pollfd p{connection, POLLIN, 0};
      if (poll(&p, 1, 0) != 1) return false;
      char buffer[256];
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      return n <= 0;
    })) << "the forwarded connection stays open";
    close(connection);
    EXPECT_EQ(received, "") << "forwarded to the server's port";
    pollfd p{target.fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "forwarded to the target socket";
  }
  EXPECT_TRUE(client.waitFor([&] { return client.raw().find(c.refusal) != std::string::npos; },
                             std::string("the client saying \"") + c.refusal + "\""));
  EXPECT_FALSE(fs::exists(server.path("remote.sock"))) << "the server listens for the client";
}

INSTANTIATE_TEST_SUITE_P(Ssh, SshForwarding, ::testing::ValuesIn(kForwards),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
