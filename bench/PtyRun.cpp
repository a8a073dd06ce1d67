#include "bench/PtyRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The working directory of every run, where the program writes its application file; removed
// when the benchmark ends.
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

const std::filesystem::path& WorkDirectory() {
  static const ScratchDirectory dir;
  return dir.path;
}

// The offset just past the first printed `glyph` in `bytes` at or after `from`, skipping
// escape sequences and control bytes; npos when there is none.
std::size_t FindPrinted(std::string_view bytes, std::size_t from, char glyph) {
  std::size_t i = from;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;  // parameters and intermediates, then one final byte
        while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) < 0x40 ||
                                    static_cast<unsigned char>(bytes[i]) > 0x7E)) {
          ++i;
        }
        ++i;
      } else {
        i += 2;
      }
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F && bytes[i] == glyph) return i + 1;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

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

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);

  started_ = Clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave_, fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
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
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int PtyRun::inputQueued() const {
  int queued = 0;
  return ::ioctl(slave_, FIONREAD, &queued) == 0 ? queued : 0;
}

// Sleeping in poll() over descriptors: waiting for a key, with the frame already written (the
// program presents before it blocks, and a frame is one write).
bool PtyRun::blockedOnInput() const {
  const std::string proc = "/proc/" + std::to_string(pid_);
  const std::string stat = ReadFile(proc + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') {
    return false;
  }
  std::istringstream in(ReadFile(proc + "/syscall"));
  long call = -1;
  unsigned long fds = 0, count = 0;
  in >> call >> std::hex >> fds >> count;
  if (!in) return false;
#ifdef SYS_poll
  if (call == SYS_poll) return count > 0;
#endif
  return call == SYS_ppoll && count > 0;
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
    if (output_.size() > since && inputQueued() == 0 && blockedOnInput()) {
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
  clockid_t clock{};
  timespec t{};
  if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &t) != 0) {
    return std::chrono::nanoseconds::zero();
  }
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

long PtyRun::peakResidentKib() const {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}
