#include "hosts/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <vector>

namespace zarn {

namespace {

// The signals whose default action ends the program, beside the real-time ones.
constexpr int kFixedEndingSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};

// What a handler can reach: file-wide, since a handler reaches no object.
// Together, as every wait for a key reads them.
struct alignas(64) Wakes {
  volatile std::sig_atomic_t stopSignal = 0;  // the first ending signal that came; 0: none
  int pipe = -1;                              // the write end of the newest self-pipe
  std::atomic<unsigned> count{0};             // of wakes
  // The read that waits in readUnlessWoken(), for a wake to end: its descriptor (-1: none) and
  // the flags that make it return at once; whether a wake has set them.
  std::atomic<int> readFd{-1};
  std::atomic<int> nonBlockingFlags{0};
  std::atomic<bool> madeNonBlocking{false};
};
Wakes gWakes;
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);  // as a handler may use them

void OnStopRequest(int signal) {
  const int savedErrno = errno;
  if (gWakes.stopSignal == 0) gWakes.stopSignal = signal;
  StopSignals::wake();
  errno = savedErrno;
}

// Every ending signal: the fixed ones and the real-time ones.
std::vector<int> EndingSignals() {
  std::vector<int> signals(std::begin(kFixedEndingSignals), std::end(kFixedEndingSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}

}  // namespace

StopSignals::StopSignals(bool catchEndings) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = pipeFds[0];
    write_ = pipeFds[1];
  }
  previousWake_ = gWakes.pipe;
  gWakes.pipe = write_;
  gWakes.stopSignal = 0;
  if (!catchEndings) return;
  catching_ = true;
  struct sigaction stop {};
  stop.sa_handler = OnStopRequest;
  ::sigemptyset(&stop.sa_mask);
  for (const int sig : EndingSignals()) {
    struct sigaction previous {};
    if (::sigaction(sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, &stop, nullptr) == 0) handled_.push_back({sig, previous});
  }
}

StopSignals::~StopSignals() {
  release();
  gWakes.pipe = previousWake_;
  for (const int fd : {read_, write_})
    if (fd >= 0) ::close(fd);
}

void StopSignals::wake() {
  gWakes.count.fetch_add(1);
  if (const int fd = gWakes.readFd.load(); fd >= 0) {
    ::fcntl(fd, F_SETFL, gWakes.nonBlockingFlags.load());
    gWakes.madeNonBlocking = true;
  }
  if (gWakes.pipe >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(gWakes.pipe, &byte, 1);
  }
}

unsigned StopSignals::wakes() {
  return gWakes.count.load();
}

ssize_t StopSignals::readUnlessWoken(int fd, char* buffer, std::size_t size, int blockingFlags,
                                     unsigned seen) {
  gWakes.nonBlockingFlags = blockingFlags | O_NONBLOCK;
  gWakes.readFd = fd;
  // A wake from here on finds the read armed; one before it is counted.
  ssize_t n = -1;
  int readErrno = EINTR;
  if (gWakes.count.load() == seen) {
    n = ::read(fd, buffer, size);
    if (n < 0) readErrno = errno;  // errno only where there is one: a read that took bytes
  }                                // is the common case, and errno lies on code of its own
  gWakes.readFd = -1;
  if (gWakes.madeNonBlocking.exchange(false)) ::fcntl(fd, F_SETFL, blockingFlags);
  if (n < 0) errno = readErrno;
  return n;
}

void StopSignals::drain() const {
  char bytes[64];
  while (read_ >= 0 && ::read(read_, bytes, sizeof bytes) > 0) {
  }
}

std::optional<SessionLost::Reason> StopSignals::requested() const {
  const int signal = gWakes.stopSignal;
  if (!catching_ || signal == 0) return std::nullopt;
  return signal == SIGHUP ? SessionLost::Reason::Carrier : SessionLost::Reason::Stopped;
}

void StopSignals::release() {
  for (const Handled& h : handled_) ::sigaction(h.signal, &h.previous, nullptr);
  handled_.clear();
}

}  // namespace zarn
