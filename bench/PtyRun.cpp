#include "bench/PtyRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "bench/Printed.h"
#include "tests/support/PtyProcess.h"

namespace zarn {

namespace {

struct ScratchDirectory {
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zarnbench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& WorkDirectory() {
  static const ScratchDirectory dir;
  return dir.path;
}

PtyRun::PtyRun(std::string program, std::vector<std::string> args) {
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  args.insert(args.begin(), std::move(program));
  const std::string home = "HOME=" + WorkDirectory().string();
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", home, "TERM=xterm-256color",
                                  "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = WorkDirectory().string();

  const PtyPair pty = OpenPty(25, 80);
  master_ = pty.master;
  slave_ = pty.slave;
  if (master_ < 0) throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // The child tells the moment just before its exec, so the fork is not counted.
  int exec[2];
  if (::pipe2(exec, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    BecomeSessionOn(slave_);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    [[maybe_unused]] const ssize_t n = ::write(exec[1], &now, sizeof now);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(exec[1]);
  timespec at{};
  const bool told = ::read(exec[0], &at, sizeof at) == static_cast<ssize_t>(sizeof at);
  ::close(exec[0]);
  if (!told) throw std::runtime_error("the child did not reach its exec");
  // steady_clock is CLOCK_MONOTONIC.
  execAt_ = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
}

PtyRun::~PtyRun() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

PtyRun::Clock::time_point PtyRun::type(std::string_view bytes) {
  const Clock::time_point at = Clock::now();
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("write to the pty: ") + std::strerror(errno));
    } else {
      read(1);  // the program is behind: take its output meanwhile
    }
  }
  return at;
}

bool PtyRun::read(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  bool got = false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      chunks_.push_back({Clock::now(), output_.size()});
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return got;
  }
}

bool PtyRun::reap() {
  if (ended_) return true;
  const std::optional<int> status = Reaped(pid_);
  if (!status) return false;
  ended_ = true;
  status_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  return true;
}

int PtyRun::inputQueued() const {
  int queued = 0;
  return ::ioctl(slave_, FIONREAD, &queued) == 0 ? queued : 0;
}

bool PtyRun::waitIdle(std::size_t since) {
  const auto deadline = Clock::now() + kDeadline;
  while (Clock::now() < deadline) {
    read(0);
    if (reap()) {
      read(0);
      return true;
    }
    // Input first: once it is taken, a poll seen afterwards is the wait for the next key.
    if (output_.size() > since && inputQueued() == 0 && WaitsForInput(pid_)) {
      read(0);
      return true;
    }
    read(1);
  }
  return false;
}

bool PtyRun::waitOutput(std::size_t since) {
  const auto deadline = Clock::now() + kDeadline;
  while (output_.size() <= since) {
    if (Clock::now() >= deadline || reap()) return false;
    read(5);
  }
  return true;
}

std::optional<PtyRun::Clock::time_point> PtyRun::waitGlyph(std::size_t since, char glyph) {
  const auto deadline = Clock::now() + kDeadline;
  for (;;) {
    // Scanned from the frame's start each time, since a sequence may be cut between reads.
    const std::size_t end = FindPrinted(output_, since, glyph);
    if (end != std::string_view::npos) {
      for (const Chunk& chunk : chunks_) {
        if (chunk.end >= end) return chunk.at;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || reap()) return std::nullopt;
    read(static_cast<int>(std::min<long long>(left.count(), 10)));
  }
}

bool PtyRun::waitExit() {
  const auto deadline = Clock::now() + kDeadline;
  while (!reap()) {
    if (Clock::now() >= deadline) return false;
    read(5);
  }
  read(0);
  return true;
}

void PtyRun::terminate() {
  if (!ended_) ::kill(pid_, SIGTERM);
  waitExit();
}

std::chrono::nanoseconds PtyRun::cpuTime() const {
  return CpuTime(pid_);
}

long PtyRun::peakResidentKib() const {
  std::istringstream in(ReadWholeFile("/proc/" + std::to_string(pid_) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace zarn
