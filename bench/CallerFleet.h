#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/CallerTerminal.h"

namespace zarn {

// Terminals driven by one thread with epoll: callers on loopback TCP, each a terminal of its
// kind (a BBS terminal on telnet, a browser), and programs typed at beside them with no
// terminal between, on pseudo-terminals or sockets. Each keeps the program's data for whoever
// reads it. Every descriptor is closed when the fleet ends.
class CallerFleet {
 public:
  using Clock = std::chrono::steady_clock;

  struct Caller {
    std::size_t index = 0;
    int fd = -1;
    std::unique_ptr<CallerTerminal> terminal;  // none: an adopted descriptor
    std::string data;                          // the program's data not yet taken by the reader
    std::string outgoing;                      // bytes not yet sent
    bool awaitsWritable = false;               // polled for room to send the rest
    Clock::time_point connectedAt;             // just before the connect
    bool ended = false;                        // the program closed its side
    std::string failure;                       // why the connection failed, if it did
  };

  // Callers connect to the loopback port.
  explicit CallerFleet(std::uint16_t port);
  ~CallerFleet();
  CallerFleet(const CallerFleet&) = delete;
  CallerFleet& operator=(const CallerFleet&) = delete;

  // A new caller on `terminal`, connecting now; what the terminal sends first goes as soon as
  // the connection is made.
  Caller& connect(std::unique_ptr<CallerTerminal> terminal);
  // A pseudo-terminal's master or a connected socket, typed at and read as they are (a
  // descriptor of the fleet's own from now on, made non-blocking).
  Caller& adopt(int fd);
  // Types keys; returns the moment just before they were sent.
  Clock::time_point type(Caller& caller, std::string_view keys);
  // Handles every terminal until `until`, or until `done` holds (asked after each round of
  // events; none: never). Whether `done` held.
  bool run(Clock::time_point until, const std::function<bool()>& done = {});

  // Called whenever data has arrived, with the moment it was read.
  std::function<void(Caller&, Clock::time_point)> onData;

  std::size_t size() const { return callers_.size(); }
  Caller& operator[](std::size_t i) { return *callers_[i]; }
  // How many terminals the programs have closed.
  std::size_t ended() const { return ended_; }

 private:
  Caller& add(std::unique_ptr<Caller> caller);
  void flush(Caller& caller);
  void receive(Caller& caller);
  void end(Caller& caller);

  int epoll_ = -1;
  std::uint16_t port_;
  std::vector<std::unique_ptr<Caller>> callers_;
  std::size_t ended_ = 0;
};

}  // namespace zarn
