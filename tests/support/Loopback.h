#pragma once
#include <chrono>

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

}  // namespace zarn
