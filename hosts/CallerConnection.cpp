#include "hosts/CallerConnection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zarn {

namespace {

// A TCP connection, as inetd or a board's own listener hands one over.
bool IsTcpSocket(int fd) {
  int type = 0;
  socklen_t typeLength = sizeof type;
  sockaddr_storage address{};
  socklen_t addressLength = sizeof address;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
         (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

}  // namespace

Refusable<Connection> ChooseConnection(const CallerHandOver& handOver) {
  Connection c;
  if (handOver.telnetSocket) {
    const int handle = *handOver.telnetSocket;
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISSOCK(st.st_mode))
      return Refusal{"the drop file's socket handle " + std::to_string(handle) +
                     " is not an open socket"};
    c.input = c.output = handle;
    c.kind = handOver.websocket ? ConnectionKind::WebSocket : ConnectionKind::Telnet;
    return c;
  }
  c.input = STDIN_FILENO;
  c.output = STDOUT_FILENO;
  const bool terminal = ::isatty(STDIN_FILENO) == 1 || ::isatty(STDOUT_FILENO) == 1;
  c.kind = terminal                                       ? ConnectionKind::Terminal
           : handOver.websocket                           ? ConnectionKind::WebSocket
           : handOver.telnet || IsTcpSocket(STDIN_FILENO) ? ConnectionKind::Telnet
                                                          : ConnectionKind::Stream;
  return c;
}

void LetGo(const Connection& connection) {
  if (connection.kind == ConnectionKind::Terminal) return;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (const int fd : {connection.input, connection.output})
    if (fd != null) ::dup2(null, fd);
  ::close(null);
}

}  // namespace zarn
