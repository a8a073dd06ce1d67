#pragma once
#include <chrono>
#include <optional>
#include <utility>

namespace zarn {

// A TCP socket listening on loopback, on a port of the system's choice; closed with it. When
// none can be had, its port is -1 and errno says why.
struct Listener {
  int fd = -1;
  int port = -1;
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // The next connection, or -1 when none comes in time.
  int accept(std::chrono::milliseconds deadline);
};

// A loopback port for a server that a test starts and that binds the port itself (sshd, nginx,
// an inetd), this test's alone while the object lives. Another test could otherwise be handed
// the same port between the check that it is free and the server's bind, and each would then
// talk to the other's server. The port is outside the range the system hands out for a bind to
// port 0 or an outgoing connection, and a lock file per port keeps every other test process
// from choosing it. When none can be had, its port is -1.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  int port() const { return port_; }

 private:
  int port_ = -1;
  int lock_ = -1;
};

// A TCP connection to 127.0.0.1:port, made at once: its socket, or -1 with errno saying why.
int DialLoopback(int port);

// Both ends of a TCP connection on loopback, as inetd or a board's listener hands one over:
// {the accepted end, the dialling end}; none when they cannot be had.
std::optional<std::pair<int, int>> LoopbackConnection();

}  // namespace zarn
