#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "tests/support/ProcessTree.h"
#include "tests/support/PtyProcess.h"
#include "tests/support/PtyScreen.h"

extern char** environ;

namespace zarn {

namespace {

pid_t Spawn(const std::vector<std::string>& command, const std::filesystem::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Whether a TCP socket listens on 127.0.0.1:port, as the kernel's table shows it.
bool Listening(int port) {
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  std::istringstream table(ReadWholeFile("/proc/net/tcp"));
  std::string line, slot, address, remote, state;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    if (fields >> slot >> address >> remote >> state && address == local && state == "0A")
      return true;  // LISTEN
  }
  return false;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& command, std::filesystem::path output)
    : name_(command.empty() ? "" : command.front()),
      output_(std::move(output)),
      pid_(command.empty() ? -1 : Spawn(command, output_)) {}

ServerProcess::~ServerProcess() {
  stop();
  if (::testing::Test::HasFailure()) std::cerr << "--- " << name_ << " said:\n" << output();
}

::testing::AssertionResult ServerProcess::waitListening(int port) {
  if (pid_ < 0) return ::testing::AssertionFailure() << name_ << " did not start";
  const auto end = std::chrono::steady_clock::now() + PtyScreen::kDeadline;
  while (!Listening(port)) {
    if (const auto status = Reaped(pid_)) {
      pid_ = -1;
      return ::testing::AssertionFailure() << name_ << " ended with wait status " << *status;
    }
    if (std::chrono::steady_clock::now() >= end)
      return ::testing::AssertionFailure() << name_ << " does not listen on port " << port;
    poll(nullptr, 0, 10);
  }
  return ::testing::AssertionSuccess();
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  KillProcessTree(pid_);
  pid_ = -1;
}

std::string ServerProcess::output() const {
  return ReadWholeFile(output_);
}

int RunToEnd(const std::vector<std::string>& command, const std::filesystem::path& output) {
  const pid_t pid = Spawn(command, output);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zarn
