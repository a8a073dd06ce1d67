#include "bench/SyscallCounter.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/PtyProcess.h"

namespace zarn {

namespace {

// The tracepoint's number, where tracefs is mounted.
std::optional<unsigned long long> TracepointId() {
  for (const char* dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
    const std::string id = ReadWholeFile(std::string(dir) + "/events/raw_syscalls/sys_enter/id");
    if (!id.empty()) return std::strtoull(id.c_str(), nullptr, 10);
  }
  return std::nullopt;
}

}  // namespace

SyscallCounter::SyscallCounter(pid_t pid) {
  const std::optional<unsigned long long> id = TracepointId();
  if (!id) {
    failure_ = "no tracefs";
    return;
  }
  perf_event_attr attr{};
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.size = sizeof attr;
  attr.config = *id;
  const long fd = ::syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
  if (fd < 0) {
    failure_ = std::string("perf_event_open: ") + std::strerror(errno);
    return;
  }
  fd_ = static_cast<int>(fd);
}

SyscallCounter::~SyscallCounter() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<long long> SyscallCounter::count() const {
  long long value = 0;
  if (fd_ < 0 || ::read(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace zarn
