#include "hosts/CallerConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/Loopback.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zarn {

namespace {

// A board's telnet handle that is anything but an open socket is refused, saying which handle.
TEST(ChooseConnection, RefusesABoardHandleThatIsNoOpenSocket) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const int closed = ::dup(pipeFds[0]);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const struct {
    const char* what;
    int handle;
  } cases[] = {{"a pipe", pipeFds[0]}, {"a closed descriptor", closed}, {"a negative one", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Refusable<Connection> chosen = ChooseConnection({.telnetSocket = c.handle});
    const Refusal* refused = RefusalOf(chosen);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->why, "the drop file's socket handle " + std::to_string(c.handle) +
                                " is not an open socket");
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// The board's socket is the caller's, both ways and in telnet.
TEST(ChooseConnection, TakesTheBoardsSocketAsATelnetConnection) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const Refusable<Connection> chosen = ChooseConnection({.telnetSocket = fds[0]});
  ASSERT_EQ(RefusalOf(chosen), nullptr);
  const Connection& c = std::get<Connection>(chosen);
  EXPECT_EQ(c.kind, ConnectionKind::Telnet);
  EXPECT_EQ(c.input, fds[0]);
  EXPECT_EQ(c.output, fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
}

// Descriptors put in place of standard input and output for as long as it lives.
class OnStandardStreams {
 public:
  OnStandardStreams(int input, int output)
      : input_(::dup(STDIN_FILENO)), output_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
  }
  ~OnStandardStreams() {
    ::dup2(input_, STDIN_FILENO);
    ::dup2(output_, STDOUT_FILENO);
    ::close(input_);
    ::close(output_);
  }
  OnStandardStreams(const OnStandardStreams&) = delete;
  OnStandardStreams& operator=(const OnStandardStreams&) = delete;

 private:
  int input_, output_;
};

// Without a socket from the board the caller is on standard input and output, whatever the
// board says of a local caller: there a terminal is the terminal host's, a TCP socket speaks
// telnet, and a pipe or a Unix socket is a plain byte stream unless --telnet says otherwise; a
// terminal speaks no telnet.
TEST(ChooseConnection, WithoutABoardSocketTheCallerIsOnStandardInputAndOutput) {
  int pty = -1, terminal = -1;
  ASSERT_EQ(::openpty(&pty, &terminal, nullptr, nullptr, nullptr), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  int unixFds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unixFds), 0);
  const std::optional<std::pair<int, int>> tcp = LoopbackConnection();
  ASSERT_TRUE(tcp) << "no loopback connection: " << std::strerror(errno);
  const struct {
    const char* what;
    int input, output;
    bool telnet;
    ConnectionKind expected;
    bool websocket = false;
  } cases[] = {
      {"a terminal", terminal, terminal, false, ConnectionKind::Terminal},
      {"a terminal, with --telnet", terminal, terminal, true, ConnectionKind::Terminal},
      {"a terminal for output only", pipeFds[0], terminal, false, ConnectionKind::Terminal},
      {"a TCP socket", tcp->first, tcp->first, false, ConnectionKind::Telnet},
      {"a Unix socket", unixFds[0], unixFds[0], false, ConnectionKind::Stream},
      {"a Unix socket, with --telnet", unixFds[0], unixFds[0], true, ConnectionKind::Telnet},
      {"pipes", pipeFds[0], pipeFds[1], false, ConnectionKind::Stream},
      {"pipes, with --telnet", pipeFds[0], pipeFds[1], true, ConnectionKind::Telnet},
      {"a TCP socket, with --websocket", tcp->first, tcp->first, false, ConnectionKind::WebSocket,
       true},
      {"a Unix socket, with --websocket", unixFds[0], unixFds[0], false, ConnectionKind::WebSocket,
       true},
      {"a terminal, with --websocket", terminal, terminal, false, ConnectionKind::Terminal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Refusable<Connection>> chosen;
    {
      const OnStandardStreams streams(c.input, c.output);
      chosen = ChooseConnection(
          {.telnetSocket = std::nullopt, .telnet = c.telnet, .websocket = c.websocket});
    }
    ASSERT_EQ(RefusalOf(*chosen), nullptr);
    const Connection& connection = std::get<Connection>(*chosen);
    EXPECT_EQ(connection.kind, c.expected);
    EXPECT_EQ(connection.input, STDIN_FILENO);
    EXPECT_EQ(connection.output, STDOUT_FILENO);
  }
  for (const int fd :
       {pty, terminal, pipeFds[0], pipeFds[1], unixFds[0], unixFds[1], tcp->first, tcp->second})
    ::close(fd);
}

bool IsDevNull(int fd) {
  struct stat st {};
  struct stat null {};
  return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
         S_ISCHR(st.st_mode);
}

// A caller's stream is let go (its descriptors become /dev/null); a terminal stays.
TEST(LetGo, ReplacesAStreamsDescriptorsWithDevNullButLeavesATerminal) {
  for (const ConnectionKind kind :
       {ConnectionKind::Stream, ConnectionKind::Telnet, ConnectionKind::Terminal}) {
    SCOPED_TRACE(std::string(ConnectionName(kind)));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    LetGo({.kind = kind, .input = fds[0], .output = fds[1]});
    const bool letGo = kind != ConnectionKind::Terminal;
    EXPECT_EQ(IsDevNull(fds[0]), letGo);
    EXPECT_EQ(IsDevNull(fds[1]), letGo);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace

}  // namespace zarn
