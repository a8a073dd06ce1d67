#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarn {

// A server an end-to-end test runs on loopback with its own configuration: started in a session
// of its own, its input /dev/null and its output in a file, and ended with every process under
// it on every way out. Servers that give each connection a session of its own (sshd does) leave
// their process group, so the processes are found from their parents as well.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& command, std::filesystem::path output);
  ~ServerProcess();  // stop(), and what the server said when the test has failed
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until a TCP socket listens on 127.0.0.1:port; a failure when the server ends first
  // or does not listen in time.
  ::testing::AssertionResult waitListening(int port);
  // Kills the server and every process under it.
  void stop();
  std::string output() const;

 private:
  std::string name_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
};

// Runs a program to its end, as a server is started; its exit status, or -1.
int RunToEnd(const std::vector<std::string>& command, const std::filesystem::path& output);

}  // namespace zarn
