#include "hosts/CallerConnection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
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

// The board's socket is the caller's, both ways and in telnet, even with the board's console
// said to be there too.
TEST(ChooseConnection, TakesTheBoardsSocketAsATelnetConnection) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const Refusable<Connection> chosen =
      ChooseConnection({.telnetSocket = fds[0], .localConsole = true});
  ASSERT_EQ(RefusalOf(chosen), nullptr);
  const Connection& c = std::get<Connection>(chosen);
  EXPECT_EQ(c.kind, ConnectionKind::Telnet);
  EXPECT_EQ(c.input, fds[0]);
  EXPECT_EQ(c.output, fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A caller said to be at the board's console is on the terminal, where --telnet means nothing.
TEST(ChooseConnection, ACallerAtTheConsoleIsOnTheTerminal) {
  const Refusable<Connection> chosen =
      ChooseConnection({.telnetSocket = std::nullopt, .localConsole = true, .telnet = true});
  ASSERT_EQ(RefusalOf(chosen), nullptr);
  EXPECT_EQ(std::get<Connection>(chosen).kind, ConnectionKind::Terminal);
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
