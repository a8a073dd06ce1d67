#include "bench/BatchRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/PtyProcess.h"

namespace zarn {

namespace {

constexpr std::chrono::milliseconds kDeadline{10000};

}  // namespace

WrittenFile BatchRun(const std::string& program, const std::string& keys,
                     const std::filesystem::path& dir) {
  std::string path = program;
  std::string home = "HOME=" + dir.string();
  std::string search = "PATH=/usr/local/bin:/usr/bin:/bin";
  char* argv[] = {path.data(), nullptr};
  char* envp[] = {search.data(), home.data(), nullptr};
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the console then has no display
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ::close(input[0]);
  if (pid < 0) {
    ::close(input[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  // A whole run's keys are far less than a pipe holds.
  const bool written =
      ::write(input[1], keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  ::close(input[1]);
  // Its end, waited for with a deadline.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p{ended, POLLIN, 0};
  if (ended >= 0) ::poll(&p, 1, static_cast<int>(kDeadline.count()));
  if (ended >= 0) ::close(ended);
  const std::optional<int> status = Reaped(pid);
  if (!status) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error("the batch run did not end");
  }
  if (!written || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    throw std::runtime_error("the batch run failed");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  if (files.size() != 1) throw std::runtime_error("the batch run did not write one file");
  WrittenFile file{files.front().filename().string(), ReadWholeFile(files.front())};
  std::filesystem::remove(files.front());
  return file;
}

}  // namespace zarn
