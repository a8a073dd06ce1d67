#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

namespace zarn {

namespace {

// 127.0.0.1:port (0: the system's choice).
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Whether a server could bind 127.0.0.1:port now (as servers do, past connections still in
// TIME_WAIT).
bool FreeOnLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = LoopbackAddress(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Below the system's ephemeral range, wherever it starts.
std::pair<int, int> ReservablePorts() {
  int ephemeralFirst = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralFirst;
  const int last = std::min(ephemeralFirst, 65536) - 1;
  return {std::max(1024, last - 8191), last};
}

}  // namespace

Listener::Listener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  // Room for every caller of the benchmark's scale run who dials at once.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port = ntohs(address.sin_port);
}

Listener::~Listener() {
  if (fd >= 0) ::close(fd);
}

int Listener::accept(std::chrono::milliseconds deadline) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(deadline.count())) != 1) return -1;
  return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

ReservedPort::ReservedPort() {
  const char* const directory = "/tmp/zarnapp-test-ports";
  if (::mkdir(directory, 01777) == 0) ::chmod(directory, 01777);  // whoever runs the tests
  const auto [first, last] = ReservablePorts();
  if (last < first) return;
  const int count = last - first + 1;
  // Each process starts at a place of its own, so that tests running at once seldom try the
  // same ports.
  const int start = static_cast<int>(::getpid() % count);
  for (int i = 0; i < count; ++i) {
    const int port = first + (start + i) % count;
    const std::string path = std::string(directory) + "/" + std::to_string(port);
    const int lock = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && FreeOnLoopback(port)) {
      port_ = port;
      lock_ = lock;
      return;
    }
    ::close(lock);
  }
  errno = EADDRINUSE;
}

ReservedPort::~ReservedPort() {
  if (lock_ >= 0) ::close(lock_);
}

int DialLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::pair<int, int>> LoopbackConnection() {
  Listener listener;
  if (listener.port < 0) return std::nullopt;
  const int client = DialLoopback(listener.port);
  if (client < 0) return std::nullopt;
  const int server = listener.accept(std::chrono::seconds(10));
  if (server < 0) {
    ::close(client);
    return std::nullopt;
  }
  return std::pair{server, client};
}

}  // namespace zarn
