#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn {

// systemd-socket-activate --accept --inetd on a loopback socket of its own: each connection
// runs the program with `args` on its standard input and output. The engine and every program
// it started are killed when this ends, and on SIGINT, SIGTERM or SIGHUP to the benchmark; if
// the benchmark itself is killed, the engine is too (its parent-death signal), and the programs
// lose their callers.
class ActivationEngine {
 public:
  // The engine's log (its standard error) goes to `log`.
  ActivationEngine(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& log);
  ~ActivationEngine();
  ActivationEngine(const ActivationEngine&) = delete;
  ActivationEngine& operator=(const ActivationEngine&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The programs it runs now.
  std::vector<pid_t> programs() const;
  // The exit status of each program that has ended, as the engine logged it.
  std::vector<int> endedStatuses() const;
  // The CPU time of the programs the engine has reaped, together.
  std::chrono::nanoseconds reapedCpuTime() const;
  // Kills every program and the engine.
  void stop();

 private:
  pid_t pid_ = -1;
  std::size_t slot_ = 0;  // of the signal handler's
  std::uint16_t port_ = 0;
  std::filesystem::path log_;
};

// The CPU time the processes have used so far, together; one that has ended counts nothing.
std::chrono::nanoseconds CpuTimeOf(const std::vector<pid_t>& pids);
// The proportional set size of the processes together, in KiB (smaps_rollup); each must be
// running.
long ProportionalKibOf(const std::vector<pid_t>& pids);

}  // namespace zarn
