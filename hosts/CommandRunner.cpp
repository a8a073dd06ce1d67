#include "hosts/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The start attributes: a process group of its own, default signal actions (this process
// ignores some, and ignoring is inherited), nothing blocked.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;

  SpawnAttributes(int output) {
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attr, &signals);

    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    // Whatever this process holds, close-on-exec or not: the caller's connection among them.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The whole environment of a command: nothing of this process's own (a caller's TERM among
// it) reaches the sysop's command.
constexpr const char* kPathVariable = "PATH=/usr/local/bin:/usr/bin:/bin";
constexpr std::array<const char*, 3> kCommandEnvironment = {kPathVariable, "LANG=C.UTF-8", nullptr};
constexpr std::string_view kCommandPath =
    std::string_view(kPathVariable).substr(std::string_view("PATH=").size());

// Starts `argv` as execvp would, but over kCommandPath, never this process's PATH: a name with
// a slash as it is, one without in each directory in turn while it is not found there. 0 or
// the errno of the failed start (EACCES when one was found but could not be run).
int Spawn(pid_t& pid, const SpawnAttributes& spawn, const std::vector<char*>& argv) {
  auto* const environment = const_cast<char* const*>(kCommandEnvironment.data());
  const std::string_view name = argv[0];
  if (name.find('/') != name.npos)
    return posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attr, argv.data(), environment);
  if (name.empty()) return ENOENT;
  int error = ENOENT;
  std::string_view directories = kCommandPath;
  while (!directories.empty()) {
    const auto colon = std::min(directories.find(':'), directories.size());
    const std::string path = std::string(directories.substr(0, colon)) + "/" + std::string(name);
    directories.remove_prefix(std::min(colon + 1, directories.size()));
    const int e =
        posix_spawn(&pid, path.c_str(), &spawn.actions, &spawn.attr, argv.data(), environment);
    if (e == 0) return 0;
    if (e == EACCES)
      error = EACCES;
    else if (e != ENOENT && e != ENOTDIR)
      return e;
  }
  return error;
}

// Takes what the pipe holds now. False at its end.
bool Drain(int fd, CommandResult& r, std::size_t limit) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    const std::size_t room = limit - r.output.size();
    const auto taken = std::min(room, static_cast<std::size_t>(n));
    r.output.append(buffer, taken);
    if (taken < static_cast<std::size_t>(n)) r.outputCut = true;
  }
}

int WaitMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

}  // namespace

std::vector<std::string> CommandWords(std::string_view text) {
  std::vector<std::string> words;
  constexpr std::string_view kBlanks = " \t";
  while (true) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == text.npos) return words;
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(kBlanks), text.size());
    words.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

CommandResult RunCommand(const std::vector<std::string>& words, std::chrono::milliseconds limit,
                         std::size_t outputLimit) {
  CommandResult r;
  if (words.empty()) {
    r.code = EINVAL;
    return r;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    r.code = errno;
    return r;
  }
  Descriptor output(ends[0]);
  Descriptor input(ends[1]);
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  {
    const SpawnAttributes spawn(input.get());
    r.code = Spawn(pid, spawn, argv);
  }
  input.reset();
  if (r.code != 0) return r;

  // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
  const Descriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (exited.get() < 0) r.code = errno;
  const Clock::time_point deadline = Clock::now() + limit;
  bool reading = ::fcntl(output.get(), F_SETFL, O_NONBLOCK) == 0;
  r.outcome = CommandResult::Outcome::TimedOut;
  while (exited.get() >= 0) {
    pollfd fds[2] = {{exited.get(), POLLIN, 0}, {reading ? output.get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, WaitMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the time limit
    if (fds[1].revents != 0) reading = Drain(output.get(), r, outputLimit);
    if (fds[0].revents != 0) {
      r.outcome = CommandResult::Outcome::Exited;
      break;
    }
  }
  // Without a pidfd its end cannot be waited for with a limit: it is not let run.
  if (exited.get() < 0) r.outcome = CommandResult::Outcome::NotStarted;
  // The group is ended while its leader is still unreaped, so its id cannot have been taken
  // by another process.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (reading) Drain(output.get(), r, outputLimit);
  if (r.outcome == CommandResult::Outcome::Exited) {
    if (WIFSIGNALED(status)) {
      r.outcome = CommandResult::Outcome::Signalled;
      r.code = WTERMSIG(status);
    } else {
      r.code = WEXITSTATUS(status);
    }
  }
  return r;
}

}  // namespace zarn
