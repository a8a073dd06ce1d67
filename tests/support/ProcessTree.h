#pragma once
#include <sys/types.h>

#include <vector>

namespace zarn {

// Every process below `root`, from the parents /proc gives: also those that have left its
// process group or session (sshd gives each connection a session of its own).
std::vector<pid_t> Descendants(pid_t root);

// Kills `root`, the leader of a process group of its own, every process under it and its whole
// group, then reaps it. What the end-to-end tests' servers and the benchmark's activation
// engine are ended with, on every way out.
void KillProcessTree(pid_t root);

}  // namespace zarn
