#include "tests/support/ProcessTree.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/PtyProcess.h"

namespace zarn {

std::vector<pid_t> Descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadWholeFile(entry.path() / "stat");
    const auto close = stat.rfind(')');
    pid_t parent = 0;
    if (close != std::string::npos &&
        std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1)
      children.emplace(parent, std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const auto [first, last] = children.equal_range(next.back());
    next.pop_back();
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      next.push_back(it->second);
    }
  }
  return found;
}

void KillProcessTree(pid_t root) {
  if (root <= 0) return;
  // Those under it first, while they are still found from their parents.
  for (const pid_t pid : Descendants(root)) ::kill(pid, SIGKILL);
  ::kill(-root, SIGKILL);
  while (::waitpid(root, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace zarn
