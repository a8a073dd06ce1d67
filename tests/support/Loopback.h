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

// A TCP connection to 127.0.0.1:port, made at once: its socket, or -1 with errno saying why.
int DialLoopback(int port);

// Both ends of a TCP connection on loopback, as inetd or a board's listener hands one over:
// {the accepted end, the dialling end}; none when they cannot be had.
std::optional<std::pair<int, int>> LoopbackConnection();

}  // namespace zarn
