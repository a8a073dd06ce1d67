/*
 * Runs the program as a telnet BBS session over a socket pair and counts the bytes it sends. The
 * child has one end as its standard input and output, while this side keeps the other and plays
 * the caller through the telnet terminal. Each key typed is sent and then settled: output is read,
 * and negotiation answered, until a silence or the end of the stream. The byte total grows only in
 * that reading, so what this side sends is not in it.
 */
#include "bench/BbsRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "bench/PtyRun.h"
#include "bench/TelnetTerminal.h"

namespace zarn {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// At --baud 0 the program answers a key within a millisecond; this much silence ends a frame.
constexpr auto kQuiet = 60ms;
constexpr auto kDeadline = 20s;

class Connection {
 public:
  Connection(const std::string& program, const std::filesystem::path& spool) {
    int fds[2];
    // The copies dup2 makes lose the close-on-exec flag, so the program holds only its standard
    // input and output, and its exit ends our stream.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("socketpair");
    ours_ = fds[0];
    const std::string spoolArg = spool.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(fds[1], STDIN_FILENO);
      ::dup2(fds[1], STDOUT_FILENO);
      if (::chdir(spoolArg.c_str()) != 0) ::_exit(127);
      ::execl(program.c_str(), program.c_str(), "--telnet", "--spool", spoolArg.c_str(), "--baud",
              "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
  }
  ~Connection() {
    ::close(ours_);
    // Nothing else reaps the child, so its pid still names it even if it has already exited.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads, answering the negotiation, until the program is quiet or has closed the connection.
  void settle() {
    const Clock::time_point deadline = Clock::now() + kDeadline;
    for (;;) {
      // Bounds the whole settle, since each arrival restarts the 60 ms silence below.
      if (Clock::now() > deadline) throw std::runtime_error("the BBS run did not settle");
      pollfd p{ours_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(kQuiet / 1ms)) == 0) return;
      char buffer[4096];
      const ssize_t n = ::read(ours_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = true;
        return;
      }
      // Counted before decoding, so telnet commands and escapes are included.
      wireBytes_ += static_cast<std::size_t>(n);
      std::string data, reply;
      terminal_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), data, reply);
      send(reply);
    }
  }
  void type(std::string_view keys) {
    std::string wire;
    terminal_.type(keys, wire);
    send(wire);
    settle();
  }
  bool closed() const { return closed_; }
  std::size_t wireBytes() const { return wireBytes_; }

 private:
  void send(std::string_view bytes) {
    // A write may take only part of the bytes; an empty reply writes nothing.
    while (!bytes.empty()) {
      const ssize_t n = ::write(ours_, bytes.data(), bytes.size());
      if (n <= 0) throw std::runtime_error("the BBS run's connection failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int ours_ = -1;
  pid_t pid_ = -1;
  TelnetTerminal terminal_;
  std::size_t wireBytes_ = 0;
  bool closed_ = false;
};

}  // namespace

std::size_t BbsWireBytes(const std::string& program, const std::vector<std::string>& answers) {
  const std::filesystem::path spool = WorkDirectory() / "bbs-spool";
  std::filesystem::create_directories(spool);
  Connection c(program, spool);
  c.settle();
  c.type(" ");
  for (const std::string& answer : answers) {
    for (const char key : answer) c.type(std::string_view(&key, 1));
    c.type("\r");
  }
  c.type(" ");
  c.type(" ");
  // The last key's settle may have returned on a mere pause, so the program gets one more wait to
  // close.
  if (!c.closed()) c.settle();
  if (!c.closed()) throw std::runtime_error("the BBS run did not end");
  return c.wireBytes();
}

}  // namespace zarn
