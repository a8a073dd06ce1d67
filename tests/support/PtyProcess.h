#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace zarn {

// What the end-to-end harness (PtyScreen) and the benchmark (bench/PtyRun) share about a
// program run on a pseudo-terminal of its own.

struct PtyPair {
  int master = -1;  // non-blocking; both ends close on exec
  int slave = -1;
};
// A pseudo-terminal of rows x cols; both ends -1 when none can be had.
PtyPair OpenPty(int rows, int cols);

// In a forked child, before exec (async-signal-safe): a session of its own whose controlling
// terminal is `slave`, which becomes its standard input, output and error, with no signal
// blocked.
void BecomeSessionOn(int slave);

// Whether the process sleeps in a call that waits for input on a descriptor: a read, or a
// poll, select or epoll wait over at least one descriptor (one over none is only a sleep).
bool WaitsForInput(pid_t pid);

// The wait status of a child that has ended, reaped; none while it runs.
std::optional<int> Reaped(pid_t pid);

// The CPU time the process has used so far, user and system.
std::chrono::nanoseconds CpuTime(pid_t pid);

// The contents of a file, as much of it as could be read (empty when it cannot be opened).
std::string ReadWholeFile(const std::string& path);

}  // namespace zarn
