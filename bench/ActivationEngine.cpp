#include "bench/ActivationEngine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/Loopback.h"
#include "tests/support/ProcessTree.h"
#include "tests/support/PtyProcess.h"

namespace zarn {

namespace {

constexpr const char* kEngine = "systemd-socket-activate";

// The process group of each engine running, which its programs share, for the signal handler:
// a slot an engine, 0 where there is none.
volatile sig_atomic_t gEngineGroups[4] = {};

void KillEngineAndRaise(int signal) {
  for (const volatile sig_atomic_t& group : gEngineGroups) {
    if (group > 0) ::kill(-group, SIGKILL);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void KillEngineOnSignals() {
  struct sigaction action {};
  action.sa_handler = KillEngineAndRaise;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(name + " not found: it comes with the systemd package");
}

// Writes n in decimal at `out`, ended by a NUL (async-signal-safe).
void Decimal(char* out, long n) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

}  // namespace

ActivationEngine::ActivationEngine(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& log)
    : log_(log) {
  const auto slot = std::find(std::begin(gEngineGroups), std::end(gEngineGroups), 0);
  if (slot == std::end(gEngineGroups)) throw std::logic_error("more engines than their slots");
  slot_ = static_cast<std::size_t>(slot - std::begin(gEngineGroups));
  const std::string engine = FindInPath(kEngine);
  std::vector<std::string> words = {engine, "--accept", "--inetd", program};
  words.insert(words.end(), args.begin(), args.end());
  // The engine hands its programs PATH and HOME; LISTEN_PID is the engine's own, known only in
  // the child, so there is room for it.
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + log.parent_path().string(), "LISTEN_FDS=1",
                                  "LISTEN_PID=" + std::string(24, '\0')};
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* listenPid = env.back().data() + std::strlen("LISTEN_PID=");

  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (logFd < 0) throw SystemError("engine log " + log.string());
  // A free loopback port; the engine takes the socket as systemd would pass it. This side's
  // descriptor closes when the constructor is done.
  const Listener listener;
  if (listener.port < 0) {
    const auto error = SystemError("listen on loopback");
    ::close(logFd);
    throw error;
  }
  port_ = static_cast<std::uint16_t>(listener.port);
  const pid_t parent = ::getpid();
  KillEngineOnSignals();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
    // The passed socket is descriptor 3, open across the exec.
    if (listener.fd == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(listener.fd, 3);
    }
    Decimal(listenPid, ::getpid());
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const int forkErrno = errno;
  ::close(logFd);
  if (pid_ < 0) {
    errno = forkErrno;
    throw SystemError("fork");
  }
  ::setpgid(pid_, pid_);  // also here, so the group is there before either side goes on
  gEngineGroups[slot_] = pid_;
}

ActivationEngine::~ActivationEngine() {
  stop();
}

std::vector<pid_t> ActivationEngine::programs() const {
  std::vector<pid_t> pids;
  if (pid_ <= 0) return pids;
  const std::string task = std::to_string(pid_);
  std::istringstream in(ReadWholeFile("/proc/" + task + "/task/" + task + "/children"));
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

std::vector<int> ActivationEngine::endedStatuses() const {
  // "Child 1234 died with code 0", one line for each program the engine reaped.
  std::vector<int> statuses;
  std::istringstream in(ReadWholeFile(log_));
  constexpr std::string_view kDied = " died with code ";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(kDied);
    if (line.starts_with("Child ") && at != std::string::npos)
      statuses.push_back(std::atoi(line.c_str() + at + kDied.size()));
  }
  return statuses;
}

std::chrono::nanoseconds ActivationEngine::reapedCpuTime() const {
  // The children's user and system times, the 14th and 15th fields after the command's name.
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid_) + "/stat");
  const std::size_t name = stat.rfind(')');
  std::istringstream fields(name == std::string::npos ? "" : stat.substr(name + 2));
  std::string field;
  for (int i = 0; i < 13 && fields >> field; ++i) {
  }
  long long user = 0, system = 0;
  fields >> user >> system;
  const auto tick = std::chrono::nanoseconds(std::chrono::seconds(1)) / ::sysconf(_SC_CLK_TCK);
  return (user + system) * tick;
}

void ActivationEngine::stop() {
  if (pid_ <= 0) return;
  KillProcessTree(pid_);
  gEngineGroups[slot_] = 0;
  pid_ = -1;
}

std::chrono::nanoseconds CpuTimeOf(const std::vector<pid_t>& pids) {
  std::chrono::nanoseconds sum{};
  for (const pid_t pid : pids) sum += CpuTime(pid);
  return sum;
}

long ProportionalKibOf(const std::vector<pid_t>& pids) {
  long sum = 0;
  for (const pid_t pid : pids) {
    const std::string rollup = ReadWholeFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::size_t at = rollup.find("\nPss:");
    if (at == std::string::npos)
      throw std::runtime_error("no memory figures of process " + std::to_string(pid));
    sum += std::strtol(rollup.c_str() + at + 5, nullptr, 10);
  }
  return sum;
}

}  // namespace zarn
