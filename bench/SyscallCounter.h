#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

namespace zarn {

// Counts the system calls of another process as the kernel enters them (the tracepoint
// raw_syscalls:sys_enter, read through perf_event_open): no ptrace, so the process runs at its
// own speed. Unavailable without tracefs or the right to trace.
class SyscallCounter {
 public:
  explicit SyscallCounter(pid_t pid);
  ~SyscallCounter();
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;

  // The calls entered since the counter was made; none when it could not be made.
  std::optional<long long> count() const;
  // Why there is no count.
  const std::string& failure() const { return failure_; }

 private:
  int fd_ = -1;
  std::string failure_;
};

}  // namespace zarn
