#include "tests/support/PtyProcess.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace zarn {

PtyPair OpenPty(int rows, int cols) {
  PtyPair pair;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::openpty(&pair.master, &pair.slave, nullptr, nullptr, &size) != 0) return {};
  ::fcntl(pair.master, F_SETFL, ::fcntl(pair.master, F_GETFL) | O_NONBLOCK);
  ::fcntl(pair.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(pair.slave, F_SETFD, FD_CLOEXEC);
  return pair;
}

void BecomeSessionOn(int slave) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// With read(2), not a stream: a /proc file of a process that ends meanwhile fails its read
// (ESRCH), which libstdc++'s file buffer throws as an exception. What was read is returned.
std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return bytes;
}

bool WaitsForInput(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = ReadWholeFile(proc + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') {
    return false;
  }
  std::istringstream in(ReadWholeFile(proc + "/syscall"));
  long call = -1;
  unsigned long first = 0, second = 0;
  in >> call >> std::hex >> first >> second;
  if (!in) return false;
  switch (call) {
    case SYS_read:
    case SYS_epoll_pwait:
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
      return true;
    case SYS_ppoll:
#ifdef SYS_poll
    case SYS_poll:
#endif
      return second > 0;
    case SYS_pselect6:
#ifdef SYS_select
    case SYS_select:
#endif
      return first > 0;
    default:
      return false;
  }
}

std::optional<int> Reaped(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got != pid) return std::nullopt;
  return status;
}

std::chrono::nanoseconds CpuTime(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) {
    return std::chrono::nanoseconds::zero();
  }
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace zarn
