#include "bench/CallerFleet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zarn {

namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

CallerFleet::CallerFleet(std::uint16_t port) : epoll_(::epoll_create1(EPOLL_CLOEXEC)), port_(port) {
  if (epoll_ < 0) throw SystemError("epoll_create1");
}

CallerFleet::~CallerFleet() {
  for (const auto& caller : callers_) {
    if (caller->fd >= 0) ::close(caller->fd);
  }
  ::close(epoll_);
}

CallerFleet::Caller& CallerFleet::add(std::unique_ptr<Caller> caller) {
  caller->index = callers_.size();
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.ptr = caller.get();
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, caller->fd, &event) != 0) {
    const auto error = SystemError("epoll_ctl");
    ::close(caller->fd);
    throw error;
  }
  callers_.push_back(std::move(caller));
  return *callers_.back();
}

CallerFleet::Caller& CallerFleet::connect(std::unique_ptr<CallerTerminal> terminal) {
  auto owned = std::make_unique<Caller>();
  owned->terminal = std::move(terminal);
  owned->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (owned->fd < 0) throw SystemError("socket");
  // A terminal sends each key as it is typed.
  const int on = 1;
  ::setsockopt(owned->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Caller& caller = add(std::move(owned));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  caller.connectedAt = Clock::now();
  if (::connect(caller.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS)
    throw SystemError("connect");
  caller.terminal->open(caller.outgoing);
  flush(caller);
  return caller;
}

CallerFleet::Caller& CallerFleet::adopt(int fd) {
  auto owned = std::make_unique<Caller>();
  owned->fd = fd;
  if (const int flags = ::fcntl(fd, F_GETFL);
      flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const auto error = SystemError("fcntl");
    ::close(fd);
    throw error;
  }
  return add(std::move(owned));
}

CallerFleet::Clock::time_point CallerFleet::type(Caller& caller, std::string_view keys) {
  const Clock::time_point at = Clock::now();
  if (caller.terminal) {
    caller.terminal->type(keys, caller.outgoing);
  } else {
    caller.outgoing += keys;
  }
  flush(caller);
  return at;
}

void CallerFleet::flush(Caller& caller) {
  std::string& out = caller.outgoing;
  while (!out.empty() && !caller.ended) {
    const ssize_t n = ::write(caller.fd, out.data(), out.size());
    if (n > 0) {
      out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == ENOTCONN)) {
      break;  // still connecting, or the program is behind: sent when it is writable
    } else {
      out.clear();  // the program is gone, which its side's end shows
    }
  }
  if (caller.ended || caller.awaitsWritable == !out.empty()) return;
  caller.awaitsWritable = !out.empty();
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | (out.empty() ? 0u : static_cast<unsigned>(EPOLLOUT));
  event.data.ptr = &caller;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, caller.fd, &event);
}

void CallerFleet::receive(Caller& caller) {
  char buffer[16384];
  bool got = false;
  for (;;) {
    const ssize_t n = ::read(caller.fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (caller.terminal) {
        caller.terminal->receive(bytes, caller.data, caller.outgoing);
      } else {
        caller.data += bytes;
      }
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // A pseudo-terminal's master reads EIO once the program has closed its side, a socket 0.
    if (n < 0 && (caller.terminal || errno != EIO)) caller.failure = std::strerror(errno);
    end(caller);
    break;
  }
  if (caller.terminal && !caller.terminal->error().empty())
    throw std::runtime_error("caller " + std::to_string(caller.index) + ": " +
                             caller.terminal->error());
  if (got && onData) onData(caller, Clock::now());
  flush(caller);
}

void CallerFleet::end(Caller& caller) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, caller.fd, nullptr);
  ::close(caller.fd);
  caller.fd = -1;
  caller.ended = true;
  caller.outgoing.clear();
  ++ended_;
}

bool CallerFleet::run(Clock::time_point until, const std::function<bool()>& done) {
  epoll_event events[256];
  for (;;) {
    if (done && done()) return true;
    const auto left = until - Clock::now();
    if (left < Clock::duration::zero()) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    const int n =
        ::epoll_pwait2(epoll_, events, static_cast<int>(std::size(events)), &timeout, nullptr);
    if (n < 0 && errno != EINTR) throw SystemError("epoll_pwait2");
    for (int i = 0; i < n; ++i) {
      Caller& caller = *static_cast<Caller*>(events[i].data.ptr);
      if (caller.ended) continue;
      if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        receive(caller);
      } else if (events[i].events & EPOLLOUT) {
        flush(caller);
      }
    }
  }
}

}  // namespace zarn
