#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstddef>

#include <optional>
#include <vector>

#include "core/Host.h"

namespace zarn {

// The one wake-up and stop mechanism of the hosts: a self-pipe that a signal handler writes to
// so that a host's wait in poll() returns, and, for a caller's session, the stop requests. While
// it catches them, every signal whose default action ends the program (SIGTERM from a service
// manager, sshd or a board stopping the session, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, the
// real-time ones …) is a stop, and SIGHUP the caller gone, each unless it was ignored at start;
// the handler only marks the request and wakes the wait. The newest one held is the one a
// signal wakes; the one before it is woken again once it is gone.
class StopSignals {
 public:
  // `catchEndings`: the ending signals are stop requests (a caller's session); else only the
  // wake-up is there, and the signals keep their dispositions.
  explicit StopSignals(bool catchEndings);
  ~StopSignals();  // release()
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The read end of the self-pipe: readable once a stop request or a wake() came.
  int waitFd() const { return read_; }
  // Safe in a signal handler: wakes the wait of the one that is held, if any, and ends a
  // readUnlessWoken() that waits.
  static void wake();
  // How many wakes there have been: taken before the state a wake may change is looked at, and
  // handed to readUnlessWoken(), it closes the gap between that look and the read.
  [[gnu::hot]] static unsigned wakes();
  // One read() of `fd` that waits for bytes, as poll() and read() would, but in one system
  // call: unless a wake came since `seen` (then -1 with EINTR at once), it reads; a wake while
  // it waits makes the descriptor non-blocking for that moment, so that the read returns
  // (-1 with EAGAIN or EINTR), restarted by SA_RESTART or not. `blockingFlags`: the
  // descriptor's file status flags without O_NONBLOCK, which it has again on return.
  [[gnu::hot]] static ssize_t readUnlessWoken(int fd, char* buffer, std::size_t size,
                                              int blockingFlags, unsigned seen);
  // Empties the pipe after a wake-up.
  void drain() const;
  // How the session is to end for the first ending signal that came: Stopped, or Carrier for
  // SIGHUP; none while none came.
  [[gnu::hot]] std::optional<SessionLost::Reason> requested() const;
  // Gives the ending signals their dispositions back (idempotent); a request already made stays.
  void release();

 private:
  int read_ = -1;
  int write_ = -1;
  bool catching_ = false;
  int previousWake_ = -1;
  struct Handled {
    int signal;
    struct sigaction previous;
  };
  std::vector<Handled> handled_;  // the ending signals caught, with what they were before
};

}  // namespace zarn
