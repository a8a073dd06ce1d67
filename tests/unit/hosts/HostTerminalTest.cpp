#include "hosts/HostTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/BbsTerminalCheck.h"
#include "tests/support/VirtualTerminal.h"

namespace zarn {

// HostTerminal in a child process on a pseudo-terminal: the parent keeps its own handle on
// the terminal, so it sees the settings and file status flags the child leaves behind.

namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 10s;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What the child can do besides driving the host: tell the parent a line.
struct Kit {
  HostTerminal& host;
  TextScreen& screen;
  int reportFd;
  void report(const std::string& line) const {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(reportFd, text.data(), text.size());
  }
  void draw(int row, std::string_view text) const {
    int col = 1;
    for (const char c : text) screen.put(row, col++, static_cast<std::uint8_t>(c), 0x1E);
  }
  void present() const { host.present(screen, screen.takeScrolls()); }
};
using Body = std::function<void(Kit&)>;

std::string describe(const Key& k) {
  switch (k.kind) {
    case Key::Kind::Char:
      return "char " + std::to_string(k.byte);
    case Key::Kind::Text:
      return "text " + std::to_string(k.byte);
    case Key::Kind::Special:
      return "special " + std::to_string(static_cast<int>(k.special)) + " " +
             std::to_string(k.mods);
    default:
      return "other";
  }
}

// Reports every key until a 'q' or the end of the input, presenting the screen before each
// wait as the machine does.
void ReportKeys(Kit& kit) {
  Keyboard keyboard(kit.host);
  keyboard.beforeWaiting([&kit] { kit.present(); });
  kit.report("ready");
  while (const std::optional<Key> k = keyboard.read()) {
    kit.report(describe(*k));
    if (*k == Key::character('q')) return;
  }
  kit.report("end");
}

// As ReportKeys, and how the session was lost when a limit or a hangup ends it.
void ReportKeysUntilLost(Kit& kit) {
  try {
    ReportKeys(kit);
  } catch (const SessionLost& lost) {
    kit.report("lost " + std::to_string(static_cast<int>(lost.reason)));
  }
}
std::string lostReport(SessionLost::Reason reason) {
  return "lost " + std::to_string(static_cast<int>(reason));
}

// The process is asleep in a read of standard input: its wait is that one system call.
bool waitsInRead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'S')
    return false;
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  call >> number >> fd;
  return number == SYS_read && fd == "0x0";
}

struct Launch {
  bool stdinPipe = false;
  bool stdoutPipe = false;
  bool noTerminal = false;  // a session of its own with no terminal at all
  // Run under a stand-in shell, in a foreground process group of its own that is not
  // orphaned, so a stop really stops it. The shell reports "stopped" and passes the end on.
  bool jobControl = false;
  int extraFlags = 0;  // file status flags set on the terminal before the start
  HostOptions options = {0, KeyDecoder::Charset::Utf8, ColourMode::Ansi16};
  const char* term = "xterm";  // TERM for the child, whatever the tests run under; null: unset
  std::function<void()> before;  // in the child, before the host is built
};

bool sameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// In the child: become the shell; only the job returns from here.
void runAsJob(int reportFd) {
  int go[2];
  if (::pipe(go) != 0) ::_exit(98);
  const pid_t job = ::fork();
  if (job == 0) {
    ::close(go[1]);
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(go[0], &byte, 1);  // until it is in the foreground
    ::close(go[0]);
    return;
  }
  ::close(go[0]);
  ::setpgid(job, job);
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(STDIN_FILENO, job);
  const std::string pid = "job " + std::to_string(job) + "\n";
  [[maybe_unused]] ssize_t n = ::write(reportFd, pid.data(), pid.size());
  ::close(go[1]);
  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(97);
    if (WIFSTOPPED(status)) {
      n = ::write(reportFd, "stopped\n", 8);
      continue;
    }
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
    ::_exit(96);
  }
}

class Child {
 public:
  Child(const Launch& launch, const Body& body) {
    int report[2], in[2] = {-1, -1}, out[2] = {-1, -1};
    EXPECT_EQ(::pipe(report), 0);
    if (launch.stdinPipe || launch.noTerminal) {
      EXPECT_EQ(::pipe(in), 0);
    }
    if (launch.stdoutPipe || launch.noTerminal) {
      EXPECT_EQ(::pipe(out), 0);
    }
    if (!launch.noTerminal) {
      winsize size{25, 80, 0, 0};
      EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
      ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | launch.extraFlags);
      ::tcgetattr(slave_, &termiosBefore_);
      flagsBefore_ = ::fcntl(slave_, F_GETFL);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      if (!launch.noTerminal) {
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, STDIN_FILENO);
        ::dup2(slave_, STDOUT_FILENO);
        ::close(master_);
      }
      if (in[0] >= 0) ::dup2(in[0], STDIN_FILENO);
      if (out[1] >= 0) ::dup2(out[1], STDOUT_FILENO);
      for (const int fd : {slave_, in[0], in[1], out[0], out[1], report[0]})
        if (fd > STDERR_FILENO) ::close(fd);
      if (launch.jobControl) runAsJob(report[1]);
      if (launch.term != nullptr) {
        ::setenv("TERM", launch.term, 1);
      } else {
        ::unsetenv("TERM");
      }
      ::unsetenv("COLORTERM");
      if (launch.before) launch.before();
      int status = 0;
      try {
        HostTerminal host(launch.options);
        TextScreen screen;
        Kit kit{host, screen, report[1]};
        body(kit);
      } catch (...) {
        status = 99;
      }
      ::_exit(status);
    }
    ::close(report[1]);
    report_ = report[0];
    if (in[0] >= 0) {
      ::close(in[0]);
      input_ = in[1];
    }
    if (out[1] >= 0) {
      ::close(out[1]);
      output_ = out[0];
    }
  }
  ~Child() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {master_, slave_, report_, input_, output_})
      if (fd >= 0) ::close(fd);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The process running the host: the child, or its job under a stand-in shell.
  pid_t job() const {
    const auto at = reports_.find("job ");
    return at == std::string::npos ? pid_ : std::stoi(reports_.substr(at + 4));
  }
  // Bytes for standard input: its pipe when it has one, else the terminal.
  void type(std::string_view bytes) { write(input_ >= 0 ? input_ : master_, bytes); }
  // Keys pressed on the terminal, whatever standard input is.
  void press(std::string_view bytes) { write(master_, bytes); }
  void write(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void endInput() {
    ::close(input_);
    input_ = -1;
  }
  void resize(unsigned short cols, unsigned short rows) {
    const winsize size{rows, cols, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  // The terminal hung up, as when a modem's carrier drops: false where that is not allowed.
  bool hangUp() { return ::ioctl(slave_, TIOCVHANGUP) == 0; }
  // What the shell might do to the screen while the program is stopped.
  void scribble() { feedScreen("\x1b[0m\x1b[2J\x1b[Hjob control"); }

  ::testing::AssertionResult waitFor(const std::function<bool()>& done, std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return ::testing::AssertionFailure()
               << "no " << what << "; reports: " << reports_ << "; screen row 1: " << row(1);
      pump(20);
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult waitReport(const std::string& line) {
    return waitFor([&] { return reports_.find(line + "\n") != std::string::npos; },
                   "report '" + line + "'");
  }
  ::testing::AssertionResult waitRow(int r, std::string_view text) {
    return waitFor([&] { return row(r).starts_with(text); }, "row " + std::to_string(r));
  }

  // Waits until the child has ended or stopped; the status as waitpid gives it.
  int waitStatus(bool untilStopped = false) {
    int status = 0;
    const ::testing::AssertionResult waited = waitFor(
        [&] {
          const pid_t p = ::waitpid(pid_, &status, WNOHANG | (untilStopped ? WUNTRACED : 0));
          return p == pid_;
        },
        "end of the child");
    EXPECT_TRUE(waited);
    pump(0);
    if (waited && !WIFSTOPPED(status)) ended_ = true;  // else it is killed at the end
    return status;
  }

  std::string row(int r) const {
    std::string text;
    for (int c = 1; c <= 80; ++c) {
      const std::u32string chars = vt_.cell(r, c).chars;
      const char32_t ch = chars.empty() ? 0 : chars[0];
      text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '#';
    }
    return text;
  }

  bool isRaw() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return (now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
           (now.c_iflag & (IXON | ICRNL)) == 0 && (now.c_oflag & OPOST) == 0;
  }
  bool givenBack() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return sameTermios(now, termiosBefore_) && ::fcntl(slave_, F_GETFL) == flagsBefore_;
  }
  int flagsNow() const { return ::fcntl(slave_, F_GETFL); }

  // The last setting of a private mode (such as "?25") in the raw output: 'h', 'l' or 0.
  char lastMode(std::string_view mode) const {
    const std::string set = "\x1b[" + std::string(mode);
    char last = 0;
    for (std::size_t at = raw_.find(set); at != std::string::npos; at = raw_.find(set, at + 1)) {
      const char final = at + set.size() < raw_.size() ? raw_[at + set.size()] : 0;
      if (final == 'h' || final == 'l') last = final;
    }
    return last;
  }
  const std::string& raw() const { return raw_; }
  const std::string& output() const { return output_text_; }

 private:
  void feedScreen(std::string_view bytes) { vt_.feed(bytes); }
  void pump(int timeoutMs) {
    std::vector<pollfd> fds;
    for (const int fd : {master_, report_, output_})
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
    char buffer[8192];
    for (const pollfd& p : fds) {
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (p.fd == master_) {
        raw_ += bytes;
        feedScreen(bytes);
      } else if (p.fd == report_) {
        reports_ += bytes;
      } else {
        output_text_ += bytes;
      }
    }
  }

  int master_ = -1, slave_ = -1, report_ = -1, input_ = -1, output_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios termiosBefore_{};
  int flagsBefore_ = 0;
  VirtualTerminal vt_{25, 80};
  std::string raw_, reports_, output_text_;
};

TEST(HostTerminal, TakesRawModeAndGivesTheTerminalBackExactly) {
  Launch launch;
  launch.extraFlags = O_NONBLOCK;  // as a previous program may have left it
  Child child(launch, [](Kit& kit) {
    kit.draw(3, "drawn");
    kit.present();
    ReportKeys(kit);
  });
  ASSERT_TRUE(child.waitReport("ready"));
  ASSERT_TRUE(child.waitRow(3, "drawn"));
  EXPECT_TRUE(child.isRaw());
  EXPECT_EQ(child.flagsNow() & O_NONBLOCK, 0);
  EXPECT_EQ(child.lastMode("?7"), 'l');
  EXPECT_EQ(child.lastMode("?25"), 'l');
  child.type("q");
  const int status = child.waitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(child.givenBack());
  EXPECT_EQ(child.lastMode("?7"), 'h');
  EXPECT_EQ(child.lastMode("?25"), 'h');
  EXPECT_TRUE(child.raw().ends_with("\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h"));
}

// A door's caller on a board's pseudo-terminal, whose TERM the board chose: the drop file's
// emulation makes it a BBS terminal, drawn in raw CP437 with the BBS profile and given back
// with that profile's give-back, at the end of the run and when a signal ends the program.
TEST(HostTerminal, ADropFilesEmulationDrawsForABbsTerminalWhateverTermSays) {
  const struct {
    const char* term;
    bool signalled;
  } cases[] = {{"pc3", false}, {"xterm", true}, {nullptr, false}, {"dumb", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "unset");
    Launch launch;
    launch.term = c.term;
    launch.options = HostOptions{};
    launch.options.baud = 0;
    launch.options.dropFileEmulation = true;
    Child child(launch, [](Kit& kit) {
      kit.draw(3, "drawn \xDB");
      kit.present();
      ReportKeys(kit);
    });
    ASSERT_TRUE(child.waitReport("ready"));
    ASSERT_TRUE(child.waitRow(3, "drawn "));
    EXPECT_TRUE(child.isRaw());
    if (c.signalled) {
      ::kill(child.pid(), SIGTERM);
    } else {
      child.type("q");
    }
    const int status = child.waitStatus();
    if (c.signalled) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(child.givenBack());
    EXPECT_NE(child.raw().find("drawn \xDB"), std::string::npos) << "the glyph as its CP437 byte";
    EXPECT_EQ(BbsTerminalProblems(child.raw(), false), "");
    EXPECT_TRUE(child.raw().ends_with(GiveBack({.utf8 = false, .profile = Profile::Bbs})));
  }
}

TEST(HostTerminal, LeavesADumbTerminalAloneButRunsWithoutAnyTerminal) {
  const struct {
    bool noTerminal;
    const char* expected;
  } cases[] = {{false, "unusable"}, {true, "usable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Launch launch;
    launch.term = "dumb";
    launch.noTerminal = c.noTerminal;
    Child child(launch, [](Kit& kit) { kit.report(kit.host.usable() ? "usable" : "unusable"); });
    EXPECT_TRUE(child.waitReport(c.expected));
    const int status = child.waitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (!c.noTerminal) {
      EXPECT_EQ(child.raw(), "") << "nothing written to the terminal";
      EXPECT_TRUE(child.givenBack());
    }
  }
}

// What is shown before a key wait has had the line's time, however short the drawing.
TEST(HostTerminal, PresentingWaitsOutTheTimeTheConsoleBytesStillOwe) {
  Launch launch;
  launch.options.baud = 1000;  // 10 ms a byte
  Child child(launch, [](Kit& kit) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) (void)kit.host.paceConsoleByte();
    kit.draw(1, "drawn");
    kit.present();
    const auto took = std::chrono::steady_clock::now() - start;
    kit.report(took >= 50ms ? "on time" : "early");
  });
  EXPECT_TRUE(child.waitReport("on time"));
  EXPECT_TRUE(child.waitRow(1, "drawn"));
  child.waitStatus();
}

TEST(HostTerminal, GivesTheTerminalBackWhenASignalEndsTheProgram) {
  const struct {
    int sig;
    bool fault;  // a sanitizer may report it and exit instead
  } cases[] = {{SIGTERM, false}, {SIGHUP, false},  {SIGINT, false},
               {SIGQUIT, false}, {SIGPIPE, false}, {SIGSEGV, true},
               {SIGABRT, false}, {SIGBUS, true},   {SIGFPE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    Child child({}, ReportKeys);
    ASSERT_TRUE(child.waitReport("ready"));
    ASSERT_TRUE(child.isRaw());
    ::kill(child.pid(), c.sig);
    const int status = child.waitStatus();
    if (c.fault && kSanitized)
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    else
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_TRUE(child.givenBack());
    EXPECT_EQ(child.lastMode("?25"), 'h');
    EXPECT_EQ(child.lastMode("?7"), 'h');
  }
}

void Noted(int) {}

// Every signal the host handles has again what it was found with once the terminal is given
// back: a handler of the program's own, ignored, or the default. A fault or a continue found
// ignored is given back as the default, which it also meets while the host holds the terminal.
TEST(HostTerminal, GivesEachSignalTheDispositionItWasFoundWith) {
  using Handler = void (*)(int);
  const struct {
    int sig;
    Handler found;
    Handler givenBack;
  } cases[] = {
      {SIGTERM, Noted, Noted},      {SIGHUP, SIG_IGN, SIG_IGN},  {SIGINT, SIG_DFL, SIG_DFL},
      {SIGQUIT, Noted, Noted},      {SIGPIPE, SIG_IGN, SIG_IGN}, {SIGSEGV, Noted, Noted},
      {SIGBUS, SIG_DFL, SIG_DFL},   {SIGFPE, Noted, Noted},      {SIGILL, SIG_IGN, SIG_DFL},
      {SIGABRT, Noted, Noted},      {SIGTSTP, SIG_IGN, SIG_IGN}, {SIGCONT, Noted, Noted},
      {SIGWINCH, SIG_IGN, SIG_DFL},
  };
  Launch launch;
  launch.before = [&cases] {
    for (const auto& c : cases) {
      struct sigaction found {};
      found.sa_handler = c.found;
      ::sigaction(c.sig, &found, nullptr);
    }
  };
  Child child(launch, [&cases](Kit& kit) {
    kit.host.giveBack();
    std::string wrong;
    for (const auto& c : cases) {
      struct sigaction now {};
      ::sigaction(c.sig, nullptr, &now);
      if (now.sa_handler != c.givenBack) wrong += std::string(" ") + strsignal(c.sig);
    }
    kit.report(wrong.empty() ? "as found" : "not as found:" + wrong);
  });
  EXPECT_TRUE(child.waitReport("as found"));
  child.waitStatus();
}

TEST(HostTerminal, StopGivesTheTerminalBackAndContinueRepaints) {
  Launch launch;
  launch.jobControl = true;
  Child child(launch, [](Kit& kit) {
    kit.draw(2, "still here");
    ReportKeys(kit);
  });
  ASSERT_TRUE(child.waitReport("ready"));
  ASSERT_TRUE(child.waitRow(2, "still here"));
  const pid_t job = child.job();
  ::kill(job, SIGTSTP);
  ASSERT_TRUE(child.waitReport("stopped"));
  EXPECT_TRUE(child.givenBack());
  EXPECT_EQ(child.lastMode("?25"), 'h');
  child.scribble();
  ::kill(job, SIGCONT);
  EXPECT_TRUE(child.waitFor([&] { return child.isRaw(); }, "raw mode again"));
  EXPECT_TRUE(child.waitRow(2, "still here"));
  EXPECT_TRUE(child.row(1).starts_with(std::string(80, ' ')));
  child.type("q");
  EXPECT_TRUE(child.waitReport("char 113"));
}

TEST(HostTerminal, AStopThatCannotHappenKeepsTheTerminal) {
  Child child({}, ReportKeys);  // a session leader: its process group is orphaned
  ASSERT_TRUE(child.waitReport("ready"));
  ::kill(child.pid(), SIGTSTP);
  child.type("a");
  ASSERT_TRUE(child.waitReport("char 97"));
  EXPECT_TRUE(child.isRaw());
  // The repaint reaches the master side of the terminal on its own time, the report sooner.
  EXPECT_TRUE(child.waitFor([&] { return child.lastMode("?25") == 'l'; }, "the cursor hidden"));
}

// With a limit pending, the wait for a key is still one read, which the terminal's own read
// timeout ends: the limit ends the session after the bell, keys typed meanwhile (a lone Esc
// too) are taken, and the terminal is given back as it was found.
TEST(HostTerminal, APendingLimitIsWaitedForInOneReadAndEndsTheSession) {
  using Reason = SessionLost::Reason;
  const struct {
    const char* name;
    std::optional<std::chrono::seconds> idle;
    std::optional<std::chrono::seconds> timeLeft;
    bool callerSession;
    long baud;
    Reason ending;
  } cases[] = {
      {"an idle limit in a local run", 2s, {}, false, 0, Reason::Idle},
      {"a time limit in a caller's session", {}, 2s, true, 0, Reason::TimeUp},
      {"both, paced, the idle limit first", 2s, 60s, true, 14400, Reason::Idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.options.baud = c.baud;
    launch.options.idleLimit = c.idle;
    if (c.timeLeft) launch.options.deadline = std::chrono::steady_clock::now() + *c.timeLeft;
    launch.options.callerSession = c.callerSession;
    Child child(launch, ReportKeysUntilLost);
    ASSERT_TRUE(child.waitReport("ready"));
    EXPECT_TRUE(child.waitFor([&] { return waitsInRead(child.pid()); }, "a read that waits"));
    child.type("a");
    EXPECT_TRUE(child.waitReport("char 97"));
    child.type("\x1b");
    EXPECT_TRUE(child.waitReport("char 27"));
    EXPECT_TRUE(child.waitReport(lostReport(c.ending)));
    const int status = child.waitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(child.raw().find('\a'), std::string::npos) << "the bell before the end";
    EXPECT_TRUE(child.givenBack());
  }
}

// A stop while that read waits gives the terminal back as found, read timeout and all, and the
// continue takes raw mode again with the timeout, so that the limit still ends a wait.
TEST(HostTerminal, AStopWhileALimitsReadWaitsKeepsItsTimeout) {
  Launch launch;
  launch.jobControl = true;
  launch.options.idleLimit = 3s;
  Child child(launch, ReportKeysUntilLost);
  ASSERT_TRUE(child.waitReport("ready"));
  const pid_t job = child.job();
  ASSERT_TRUE(child.waitFor([&] { return waitsInRead(job); }, "a read that waits"));
  ::kill(job, SIGTSTP);
  ASSERT_TRUE(child.waitReport("stopped"));
  EXPECT_TRUE(child.givenBack());
  ::kill(job, SIGCONT);
  EXPECT_TRUE(child.waitFor([&] { return child.isRaw(); }, "raw mode again"));
  child.type("b");
  EXPECT_TRUE(child.waitReport("char 98"));
  EXPECT_TRUE(child.waitReport(lostReport(SessionLost::Reason::Idle)));
  const int status = child.waitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(child.givenBack());
}

// A hangup while that read waits is the end of the input at once, not a timeout that ran out:
// a caller's session ends as the caller gone. (The limit is far enough off that the read's
// timeout stays as it is set all the while.)
TEST(HostTerminal, AHangupWhileALimitsReadWaitsIsTheCallerGone) {
  Launch launch;
  launch.options.idleLimit = 600s;
  launch.options.callerSession = true;
  Child child(launch, ReportKeysUntilLost);
  ASSERT_TRUE(child.waitReport("ready"));
  ASSERT_TRUE(child.waitFor([&] { return waitsInRead(child.pid()); }, "a read that waits"));
  if (!child.hangUp()) GTEST_SKIP() << "no right to hang up a terminal: " << strerror(errno);
  EXPECT_TRUE(child.waitReport(lostReport(SessionLost::Reason::Carrier)));
  const int status = child.waitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HostTerminal, ATerminalTooSmallShowsOnlyARequestToEnlargeIt) {
  Child child({}, [](Kit& kit) {
    kit.draw(1, "top row");
    kit.draw(5, "fifth row");
    ReportKeys(kit);
  });
  ASSERT_TRUE(child.waitRow(5, "fifth row"));
  child.resize(60, 20);
  EXPECT_TRUE(child.waitRow(1, "Please enlarge the terminal"));
  EXPECT_EQ(child.row(5), std::string(80, ' '));
  child.resize(100, 30);
  EXPECT_TRUE(child.waitRow(5, "fifth row"));
  EXPECT_TRUE(child.row(1).starts_with("top row "));
}

TEST(HostTerminal, ReadsKeysFromTheTerminal) {
  const struct {
    std::string_view typed;
    std::vector<std::string> reports;
  } cases[] = {
      {"a", {"char 97"}},
      {"\x1b", {"char 27"}},  // a lone Esc, once no further byte comes
      {"\x1b[A\r", {"special 0 0", "char 13"}},
      {"\xc3\xa9", {"text 130"}},  // é as UTF-8 is its CP437 byte, as text
      {"\x7f", {"char 8"}},
  };
  Child child({}, ReportKeys);
  ASSERT_TRUE(child.waitReport("ready"));
  for (const auto& c : cases) {
    child.type(c.typed);
    for (const std::string& r : c.reports) EXPECT_TRUE(child.waitReport(r)) << c.typed;
  }
  child.type("q");
  EXPECT_TRUE(child.waitReport("char 113"));
}

TEST(HostTerminal, RedirectedInputIsOneCharacterPerByteUntilItsEnd) {
  Launch launch;
  launch.stdinPipe = true;
  Child child(launch, [](Kit& kit) {
    kit.report(kit.host.inputIsConsole() ? "input console" : "input redirected");
    std::vector<Key> none;
    kit.host.fetch(none, false);  // must not wait for the pipe
    kit.report("polled " + std::to_string(none.size()));
    ReportKeys(kit);
  });
  EXPECT_TRUE(child.waitReport("input redirected"));
  EXPECT_TRUE(child.waitReport("polled 0"));
  child.type("\x1b[A\r");
  for (const char* r : {"char 27", "char 91", "char 65", "char 13"})
    EXPECT_TRUE(child.waitReport(r));
  child.endInput();
  EXPECT_TRUE(child.waitReport("end"));
}

TEST(HostTerminal, CtrlCStillStopsARunFedFromAFile) {
  Launch launch;
  launch.stdinPipe = true;
  Child child(launch, ReportKeys);
  ASSERT_TRUE(child.waitReport("ready"));
  child.press("\x03");
  const int status = child.waitStatus();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(child.givenBack());
}

TEST(HostTerminal, RedirectedOutputGetsOnlyWhatIsWrittenToIt) {
  Launch launch;
  launch.stdoutPipe = true;
  Child child(launch, [](Kit& kit) {
    kit.draw(4, "on the terminal");
    kit.host.writeStandardOutput("to the file\r\n");
    kit.report(kit.host.outputIsConsole() ? "output console" : "output redirected");
    ReportKeys(kit);
  });
  EXPECT_TRUE(child.waitReport("output redirected"));
  EXPECT_TRUE(child.waitRow(4, "on the terminal"));
  child.type("q");
  child.waitStatus();
  EXPECT_EQ(child.output(), "to the file\r\n");
  EXPECT_TRUE(child.givenBack());
}

// With standard input and output redirected, a local run still draws on its controlling
// terminal; a caller's session never does, since that terminal is the board's console: it is
// left exactly as it was.
TEST(HostTerminal, ACallersSessionNeverDrawsOnTheControllingTerminal) {
  const struct {
    const char* what;
    bool callerSession;
  } cases[] = {{"a local run", false}, {"a caller's session", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch;
    launch.stdinPipe = true;
    launch.stdoutPipe = true;
    launch.options.callerSession = c.callerSession;
    Child child(launch, [](Kit& kit) {
      kit.draw(4, "on the console");
      ReportKeys(kit);
    });
    if (!c.callerSession) {
      EXPECT_TRUE(child.waitRow(4, "on the console"));
    }
    EXPECT_TRUE(child.waitReport("ready"));
    child.type("q");
    child.waitStatus();
    if (c.callerSession) {
      EXPECT_EQ(child.raw(), "") << "nothing on the board's console";
    }
    EXPECT_TRUE(child.givenBack());
  }
}

TEST(HostTerminal, WithoutATerminalNothingButStandardOutputIsWritten) {
  Launch launch;
  launch.noTerminal = true;
  launch.options.baud = 14400;
  Child child(launch, [](Kit& kit) {
    kit.draw(1, "never shown");
    kit.host.bell();
    (void)kit.host.paceConsoleByte();
    kit.present();
    kit.host.writeStandardOutput("plain");
    ReportKeys(kit);
  });
  child.endInput();
  EXPECT_TRUE(child.waitReport("end"));
  const int status = child.waitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(child.output(), "plain");
}

}  // namespace

}  // namespace zarn
