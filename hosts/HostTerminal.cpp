#include "hosts/HostTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/KeyDecoder.h"
#include "core/PacingClock.h"
#include "core/Presenter.h"
#include "core/SessionLimits.h"
#include "hosts/StopSignals.h"
#include "hosts/TerminalType.h"

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;  // a paste is taken a piece per fetch

// A terminal whose settings the program changes, with what it found there.
struct HeldTerminal {
  int fd = -1;
  termios saved{};
  termios raw{};
  int flags = 0;
};

// Signals that end the program: the terminal is given back, then the signal does what it
// would have done. Ones ignored at start stay ignored (nohup). In a caller's session all but
// SIGPIPE are stop requests instead (StopSignals), which end the session, not the program.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE};
// Faults: given back, then the fault runs its course as it would have without us.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// A stop, a continue and a resize: the terminal is given back and taken again, or repainted.
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// Every signal handled, each in its slot of what is kept of the disposition found: a slot for
// each of these rather than one for every signal keeps the record below to a page.
constexpr auto kHandledSignals = [] {
  std::array<int, std::size(kEndingSignals) + std::size(kFaultSignals) + std::size(kJobSignals)>
      all{};
  std::size_t n = 0;
  for (const int sig : kEndingSignals) all[n++] = sig;
  for (const int sig : kFaultSignals) all[n++] = sig;
  for (const int sig : kJobSignals) all[n++] = sig;
  return all;
}();

// Safe in a signal handler; every signal asked for is among them.
std::size_t SlotOf(int sig) {
  std::size_t slot = 0;
  while (slot + 1 < kHandledSignals.size() && kHandledSignals[slot] != sig) ++slot;
  return slot;
}

// What the signal handlers need. A handler can reach no object, so this record is file-wide;
// it is complete before any handler is installed, and the handlers only call write(),
// tcsetattr(), fcntl() and the signal functions on it.
// The flags come first: every key's present() and fetch() read resized and continued, and the
// record's start is laid out beside the other data a key touches (cmake/KeyPath.order).
struct Shared {
  volatile sig_atomic_t active = 0;     // the terminals are in raw mode
  volatile sig_atomic_t suspended = 0;  // given back for a stop, to be taken again
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  HeldTerminal held[2];
  int heldCount = 0;
  int display = -1;
  char giveBack[48] = {};
  std::size_t giveBackLength = 0;
  struct sigaction previous[kHandledSignals.size()] = {};  // by SlotOf
  bool installed[kHandledSignals.size()] = {};
};
Shared gShared;
bool gInUse = false;

bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

// Safe in a signal handler.
void giveTerminalBack() {
  if (!gShared.active) return;
  gShared.active = 0;
  if (gShared.display >= 0) writeAll(gShared.display, gShared.giveBack, gShared.giveBackLength);
  for (int i = 0; i < gShared.heldCount; ++i) {
    const HeldTerminal& t = gShared.held[i];
    ::tcsetattr(t.fd, TCSANOW, &t.saved);
    ::fcntl(t.fd, F_SETFL, t.flags);
  }
}

// Safe in a signal handler. Blocking writes, whatever the flags were. `asRead`: the flags are
// as they were just read, so they are set only where they are not already blocking (after a
// stop, anything may have changed them).
void takeRaw(bool asRead) {
  for (int i = 0; i < gShared.heldCount; ++i) {
    const HeldTerminal& t = gShared.held[i];
    if (!asRead || (t.flags & O_NONBLOCK) != 0) ::fcntl(t.fd, F_SETFL, t.flags & ~O_NONBLOCK);
    ::tcsetattr(t.fd, TCSANOW, &t.raw);
  }
  gShared.active = 1;
}

// Safe in a signal handler: raw mode again after a stop, and a repaint.
void resume() {
  takeRaw(false);
  gShared.suspended = 0;
  gShared.continued = 1;
  StopSignals::wake();
}

void onEndingSignal(int sig, siginfo_t* info, void*) {
  giveTerminalBack();
  ::sigaction(sig, &gShared.previous[SlotOf(sig)], nullptr);
  const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  // A fault from the processor happens again as soon as the handler returns, this time under
  // the disposition found at start, with its own details intact.
  if (fault && info != nullptr && info->si_code > 0) return;
  ::raise(sig);
}

void onStop(int) {
  const int savedErrno = errno;
  const bool wasActive = gShared.active;
  giveTerminalBack();
  if (wasActive) gShared.suspended = 1;
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  // In an orphaned process group the stop is discarded: no SIGCONT is waiting then, and the
  // program goes on, so it takes the terminal again at once.
  sigset_t waiting;
  ::sigpending(&waiting);
  if (gShared.suspended && !sigismember(&waiting, SIGCONT)) resume();
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  if (gShared.active || gShared.suspended) resume();
  errno = savedErrno;
}

void onResize(int) {
  const int savedErrno = errno;
  gShared.resized = 1;
  StopSignals::wake();
  errno = savedErrno;
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kHandledSignals) sigaddset(&set, sig);
  return set;
}

// One call sets the handler and learns what was there; one that was to stay ignored is put
// back. The handled signals (`handled`) are blocked meanwhile, so none meets a handler it
// should not, and while any handler runs.
void install(int sig, void (*handler)(int), void (*infoHandler)(int, siginfo_t*, void*),
             bool keepIgnored, const sigset_t& handled) {
  struct sigaction action {};
  action.sa_mask = handled;
  if (infoHandler != nullptr) {
    action.sa_sigaction = infoHandler;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
  }
  struct sigaction previous {};
  ::sigaction(sig, &action, &previous);
  if (keepIgnored && previous.sa_handler == SIG_IGN) {
    ::sigaction(sig, &previous, nullptr);  // also drops one that came meanwhile
    return;
  }
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  gShared.previous[SlotOf(sig)] = previous;
  gShared.installed[SlotOf(sig)] = true;
}

// `stopsEnd`: the ending signals but SIGPIPE are left to the session's stop requests.
void installHandlers(bool stopsEnd) {
  const sigset_t handled = handledSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  for (const int sig : kEndingSignals)
    if (!stopsEnd || sig == SIGPIPE) install(sig, nullptr, onEndingSignal, true, handled);
  for (const int sig : kFaultSignals) install(sig, nullptr, onEndingSignal, false, handled);
  install(SIGTSTP, onStop, nullptr, true, handled);
  install(SIGCONT, onContinue, nullptr, false, handled);
  install(SIGWINCH, onResize, nullptr, false, handled);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void uninstallHandlers() {
  for (std::size_t slot = 0; slot < kHandledSignals.size(); ++slot) {
    if (!gShared.installed[slot]) continue;
    ::sigaction(kHandledSignals[slot], &gShared.previous[slot], nullptr);
    gShared.installed[slot] = false;
  }
}

bool sameDevice(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// A descriptor's terminal modes, none where it is no terminal: read once, both to tell a
// terminal and to keep what is given back.
std::optional<termios> ModesOf(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return std::nullopt;
  return modes;
}

// Keys are read from a terminal only when it is standard input. One that only shows the
// screen keeps its interrupt keys, so a run fed from a file can still be stopped with Ctrl-C.
// A read waits for a byte (VMIN 1) with no timeout, until fetch() bounds it.
bool hold(int fd, const termios& modes, bool readsKeys) {
  HeldTerminal t;
  t.fd = fd;
  t.saved = modes;
  t.flags = ::fcntl(fd, F_GETFL);
  if (t.flags < 0) return false;
  t.raw = t.saved;
  ::cfmakeraw(&t.raw);  // no echo, no line editing, no signals from keys, no output processing
  if (!readsKeys) t.raw.c_lflag |= t.saved.c_lflag & ISIG;
  t.raw.c_cc[VMIN] = 1;
  t.raw.c_cc[VTIME] = 0;
  gShared.held[gShared.heldCount++] = t;
  return true;
}

std::string envOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

struct HostTerminal::State {
  explicit State(const HostOptions& o, const RenderOptions& r, KeyDecoder::Charset input)
      : pacing(o.baud),
        decoder(input),
        limits(o.idleLimit, o.deadline, Clock::now()),
        callerSession(o.callerSession),
        stops(o.callerSession),
        presenter(r) {}

  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  int display = -1;
  bool ownsDisplay = false;
  bool displayFailed = false;  // a write to it failed: it is gone
  bool refused = false;        // TERM says the display cannot show the screen
  bool released = false;
  bool lost = false;  // a limit ended the session

  PacingClock pacing;
  KeyDecoder decoder;
  Clock::time_point lastInput{};
  SessionLimits limits;
  bool inputEnded = false;
  // The last read took less than it asked for, so it emptied the input queue: until the
  // display is shown again, a look that does not wait has nothing new to find.
  bool drained = false;
  bool callerSession;
  // The wake-up of a waiting fetch (a resize, a continue), and in a caller's session the stop
  // requests.
  StopSignals stops;
  // Standard input's file status flags when a read of it waits (no O_NONBLOCK), so that the
  // read can be the wait; -1: it is polled first.
  int blockingInputFlags = -1;
  // Standard input's terminal in gShared.held (-1: none), and the timeout its reads have now in
  // tenths of a second (VTIME; 0: a read waits for a byte however long it takes).
  int inputHeld = -1;
  int readTimeout = 0;
  // Last: the renderer's screens take some 24 KB, and what comes before is read at every key,
  // so it stays on one page.
  Presenter presenter;
  char input[kReadChunk];  // what a read takes, off the stack

  bool showing() const { return display >= 0 && !displayFailed && !released && !lost; }

  [[noreturn]] void lose(SessionLost::Reason reason) {
    lost = true;
    throw SessionLost{reason};
  }
  void checkStop() {
    if (const std::optional<SessionLost::Reason> stop = stops.requested()) lose(*stop);
  }
  // In a caller's session the end of the input is the caller gone (a hangup).
  bool endOfInput() {
    if (callerSession) lose(SessionLost::Reason::Carrier);
    return false;
  }

  // The limits at `now`: a stop request, the bell when one is near, the end when one has run out.
  void checkLimits(Clock::time_point now) {
    checkStop();
    const SessionLimits::Due due = limits.check(now);
    if (due.end) lose(*due.end);
    if (due.bell && showing()) presenter.bell();
  }

  // The next frame is painted in full, on a window of the size measured if it can be.
  void measure() {
    winsize size{};
    if (::ioctl(display, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      presenter.resize(size.ws_col, size.ws_row);
    } else {
      presenter.repaintAll();
    }
  }

  // Whether one read of standard input can be the whole of a wait of `timeout` ms (-1: no
  // end): with no end, a read that waits for a byte; else, on the terminal, one that its own
  // read timeout ends (VMIN 0, VTIME). What is set stays while it ends the wait no later than a
  // 64th of the wait after its time and no earlier than halfway, so that a wait that moves
  // with each key sets it once; a wait longer than the longest timeout (25.5 s) is several
  // reads. Not for less than a tenth of a second, nor on a terminal given back: poll() waits
  // then.
  bool readWaitsFor(int timeout) {
    if (blockingInputFlags < 0) return false;
    if (timeout < 0 && readTimeout == 0) return true;  // as the read waits already
    if (inputHeld < 0 || !gShared.active) return false;
    constexpr int kLongest = 255 * 100;
    if (timeout < 0) return setReadTimeout(0);
    if (timeout < 100) return false;
    const int wanted = std::min(timeout, kLongest);
    const int set = readTimeout * 100;
    if (readTimeout != 0 && set <= wanted + wanted / 64 && 2 * set >= wanted) return true;
    return setReadTimeout(wanted / 100);
  }

  // The input terminal's read timeout (0: none), set on it and in the record the signal
  // handlers take raw mode again from, so that a stop and continue keep it; the handlers wait
  // meanwhile. False when the terminal did not take it.
  bool setReadTimeout(int tenths) {
    const sigset_t handled = handledSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    HeldTerminal& t = gShared.held[inputHeld];
    termios raw = t.raw;
    raw.c_cc[VMIN] = tenths == 0 ? 1 : 0;
    raw.c_cc[VTIME] = static_cast<cc_t>(tenths);
    const bool set = gShared.active && ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (set) {
      t.raw = raw;
      readTimeout = tenths;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return set;
  }
};

HostTerminal::HostTerminal(const HostOptions& options) {
  if (gInUse) throw std::logic_error("one HostTerminal at a time");
  // A caller's hangup is seen as the end of the input. SIGHUP is ignored for the rest of the
  // run, so that it cannot end the program before the session has ended (its end logged, the
  // sysop's command run), and is not among the stop requests.
  if (options.callerSession) ::signal(SIGHUP, SIG_IGN);
  const std::optional<RenderOptions> chosen =
      ChooseRendering({.charset = options.charset,
                       .colour = options.colour,
                       .dropFileEmulation = options.dropFileEmulation,
                       .term = envOr("TERM"),
                       .colorterm = envOr("COLORTERM")});
  const RenderOptions render = chosen.value_or(RenderOptions{});
  state_ = std::make_unique<State>(options, render, CharsetOf(render));
  gInUse = true;  // gShared is as the program started, or as the last one left it (reset)
  State& s = *state_;
  // A write beyond the file-size limit is to fail as a full medium, not to end the program.
  ::signal(SIGXFSZ, SIG_IGN);

  const std::optional<termios> inputModes = ModesOf(STDIN_FILENO);
  const std::optional<termios> outputModes = ModesOf(STDOUT_FILENO);
  std::optional<termios> displayModes;
  s.inputIsTerminal = inputModes.has_value();
  s.outputIsTerminal = outputModes.has_value();
  if (s.outputIsTerminal) {
    s.display = STDOUT_FILENO;
    displayModes = outputModes;
  } else if (options.callerSession) {
    // A door's caller is on standard input and output: the controlling terminal may be the
    // board's console, which is not theirs to draw on.
    if (s.inputIsTerminal) {
      s.display = STDIN_FILENO;
      displayModes = inputModes;
    }
  } else {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) displayModes = ModesOf(tty);
    if (displayModes) {
      s.display = tty;
      s.ownsDisplay = true;
    } else if (tty >= 0) {
      ::close(tty);
    }
  }
  if (s.display >= 0 && !chosen) {
    // Nothing is changed on a terminal the program cannot run on.
    if (s.ownsDisplay) ::close(s.display);
    s.display = -1;
    s.ownsDisplay = false;
    s.refused = true;
    return;
  }
  const bool displayIsInput =
      s.display >= 0 && s.inputIsTerminal && sameDevice(STDIN_FILENO, s.display);
  if (s.display >= 0 && !hold(s.display, *displayModes, displayIsInput)) {
    if (s.ownsDisplay) ::close(s.display);
    s.display = -1;
    s.ownsDisplay = false;
  }
  if (s.inputIsTerminal && s.display >= 0 && displayIsInput) {
    s.inputHeld = 0;
  } else if (s.inputIsTerminal && hold(STDIN_FILENO, *inputModes, true)) {
    s.inputHeld = gShared.heldCount - 1;
  }

  // The give-back, built now so a signal handler only has to write it.
  const std::string giveBack = GiveBack(render);
  if (giveBack.size() > sizeof gShared.giveBack) throw std::logic_error("give-back too long");
  std::memcpy(gShared.giveBack, giveBack.data(), giveBack.size());
  gShared.giveBackLength = giveBack.size();
  gShared.display = s.display;

  installHandlers(options.callerSession);
  if (gShared.heldCount > 0) {
    takeRaw(true);
    // Nothing is written yet: the first frame, a repaint or the request to enlarge, turns
    // autowrap off and hides the cursor itself.
    if (s.display >= 0) s.measure();
  }
  if (const int flags = ::fcntl(STDIN_FILENO, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) == 0)
    s.blockingInputFlags = flags;
}

HostTerminal::~HostTerminal() {
  giveBack();
  State& s = *state_;
  if (s.ownsDisplay) ::close(s.display);
  gShared = Shared{};
  gInUse = false;
}

bool HostTerminal::usable() const {
  return !state_->refused;
}
bool HostTerminal::inputIsConsole() const {
  return state_->inputIsTerminal;
}
bool HostTerminal::outputIsConsole() const {
  return state_->outputIsTerminal;
}

void HostTerminal::giveBack() {
  State& s = *state_;
  if (s.released) return;
  s.released = true;
  const sigset_t handled = handledSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  giveTerminalBack();
  gShared.suspended = 0;
  uninstallHandlers();
  s.stops.release();
  // A signal that came meanwhile now takes its own course, on a terminal already given back.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void HostTerminal::present(const TextScreen& screen, std::span<const ScrollEvent> scrolls) {
  State& s = *state_;
  s.drained = false;
  if (!s.released && !s.lost) s.checkStop();
  if (!s.showing()) return;
  // Bytes are shown no earlier than the line would have carried them, so a drawing ends on
  // time, a short one too. Keys typed meanwhile wait in the terminal's input queue.
  // (At baud 0 nothing is ever owed, and the clock is not read.)
  if (s.pacing.paced()) std::this_thread::sleep_for(s.pacing.owed(Clock::now()));
  // After a stop the size is measured again too: a resize meanwhile signalled the job that
  // had the terminal then, not this one.
  if (gShared.resized || gShared.continued) {
    gShared.resized = 0;
    gShared.continued = 0;
    s.measure();
  }
  const std::string_view bytes = s.presenter.frame(screen, scrolls);
  if (!bytes.empty()) s.displayFailed = !writeAll(s.display, bytes.data(), bytes.size());
}

bool HostTerminal::pacesConsole() const {
  return state_->pacing.paced();
}

bool HostTerminal::paceConsoleByte() {
  State& s = *state_;
  return s.showing() && s.pacing.paced() && s.pacing.charge(Clock::now());
}

void HostTerminal::bell() {
  if (state_->showing()) state_->presenter.bell();
}

void HostTerminal::writeStandardOutput(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

bool HostTerminal::fetch(std::vector<Key>& out, bool block) {
  State& s = *state_;
  const std::size_t before = out.size();
  const auto gotKeys = [&] { return out.size() > before; };
  // After a resize or a continue the display is shown again before any key typed meanwhile
  // is taken: a wait returns so that the caller presents, then waits again.
  const auto repaintAsked = [&] { return block && (gShared.resized || gShared.continued); };
  if (s.lost) return false;
  if (s.inputEnded) return s.endOfInput();
  for (;;) {
    // What the last read left is all there is until the next frame; the wait that read it
    // looked at the limits.
    if (!block && s.drained) break;
    // Taken before anything a signal changes is looked at: a wake from here on ends the read.
    const unsigned wakesSeen = StopSignals::wakes();
    // The clock is read only for what waits on it: the limits, a lone ESC.
    const bool escPending = s.inputIsTerminal && s.decoder.pending();
    Clock::time_point now{};
    if (s.limits.any() || escPending) {
      now = Clock::now();
      s.checkLimits(now);
    } else {
      s.checkStop();
    }
    // The bell goes with a frame before a key is waited for.
    if (repaintAsked() || (block && s.presenter.due() && s.showing())) break;
    std::optional<Clock::time_point> wakeAt = s.limits.nextDue();
    if (escPending) {
      // A lone ESC is the Esc key once no further byte has come for a while.
      const Clock::time_point escAt = s.lastInput + KeyDecoder::kEscTimeout;
      if (now >= escAt) {
        s.decoder.timeout(out);
        if (gotKeys()) return true;
      } else if (!wakeAt || escAt < *wakeAt) {
        wakeAt = escAt;
      }
    }
    const int timeout = !block ? 0 : wakeAt ? MillisecondsUntil(now, *wakeAt) : -1;
    char* const buffer = s.input;
    ssize_t n = 0;
    const bool readWaits = timeout != 0 && s.readWaitsFor(timeout);
    if (readWaits) {
      // The read itself is the wait, for a key or a signal, and for the time to run out where
      // something is due.
      n = StopSignals::readUnlessWoken(STDIN_FILENO, buffer, kReadChunk, s.blockingInputFlags,
                                       wakesSeen);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (s.pacing.paced()) s.pacing.idleUntil(Clock::now());
        continue;  // a signal came: see what it asks before taking any key
      }
      // Nothing, at the read timeout: no key came. Nothing well before it is the end of the
      // input (a hangup); one that comes right at the time is found by the next read, at once.
      if (n == 0 && s.readTimeout != 0) {
        const Clock::time_point at = Clock::now();
        if (at - now >= std::chrono::milliseconds(s.readTimeout * 50)) {
          s.pacing.idleUntil(at);
          continue;
        }
      }
    } else {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.stops.waitFd(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (timeout != 0 && s.pacing.paced()) s.pacing.idleUntil(Clock::now());
      if (ready < 0 && errno != EINTR) {
        s.inputEnded = true;
        break;
      }
      if (ready > 0 && fds[1].revents != 0) {
        s.stops.drain();
        continue;  // a signal came: see what it asks before taking any key
      }
      if (ready <= 0 || fds[0].revents == 0) {
        if (!block) break;
        continue;
      }
      n = ::read(STDIN_FILENO, buffer, kReadChunk);
    }
    s.drained = n >= 0 && static_cast<std::size_t>(n) < kReadChunk;
    if (n > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (s.inputIsTerminal) {
        s.decoder.feed(bytes, out);
      } else {
        for (const char c : bytes) out.push_back(Key::character(static_cast<std::uint8_t>(c)));
      }
      // The time of the bytes, where something needs it: the limits, the wait of an ESC held
      // back, the pacing after a wait.
      if (s.limits.any() || (s.inputIsTerminal && s.decoder.pending()) ||
          (readWaits && s.pacing.paced())) {
        const Clock::time_point at = Clock::now();
        if (readWaits) s.pacing.idleUntil(at);
        s.limits.keyAt(at);
        s.lastInput = at;
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The end of the input, a hangup or a read error: what is held back still counts.
      if (s.inputIsTerminal) s.decoder.timeout(out);
      s.inputEnded = true;
      break;
    }
    if (gotKeys() || !block) break;
  }
  if (gotKeys() || !s.inputEnded) return true;
  return s.endOfInput();
}

}  // namespace zarn
