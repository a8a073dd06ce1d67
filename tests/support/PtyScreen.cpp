#include "tests/support/PtyScreen.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "core/Utf8.h"
#include "tests/support/Cp437Terminal.h"
#include "tests/support/PtyProcess.h"

extern char** environ;

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

// Cells a UTF-8 text takes: one per code point.
int CellCount(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  }));
}

std::string RightTrimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The last setting of a private mode (CSI ? n h / l) in the bytes.
std::optional<bool> LastPrivateMode(std::string_view bytes, int mode) {
  std::optional<bool> on;
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[' || bytes[i + 2] != '?') continue;
    std::size_t j = i + 3;
    std::vector<int> params{0};
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
      if (bytes[j] == ';') {
        params.push_back(0);
      } else {
        params.back() = std::min(params.back() * 10 + (bytes[j] - '0'), 100000);
      }
      ++j;
    }
    if (j >= bytes.size()) break;
    if (bytes[j] == 'h' || bytes[j] == 'l') {
      if (std::find(params.begin(), params.end(), mode) != params.end()) on = bytes[j] == 'h';
    }
    i = j;
  }
  return on;
}

// In the child between fork and exec: async-signal-safe calls only.
void Redirect(const char* path, int flags, int target) {
  const int fd = open(path, flags, 0644);
  if (fd < 0) _exit(125);
  dup2(fd, target);
  if (fd != target) close(fd);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// In the child, as the session leader: becomes a stand-in shell that runs the rest of the child
// as its foreground job, and only the job returns. Like a shell it takes the terminal back when
// the job stops and says so there, gives it back and continues the job on a command, and ends
// as the job ends.
void BecomeShell(int terminal, int commands, int reports) {
  ::signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal over from the background
  const pid_t job = fork();
  if (job < 0) _exit(123);
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(terminal, getpid());
    ::signal(SIGTTOU, SIG_DFL);
    return;
  }
  setpgid(job, job);
  WriteAll(reports, std::string_view(reinterpret_cast<const char*>(&job), sizeof job));
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) {
      if (errno == EINTR) continue;
      _exit(122);
    }
    if (WIFSTOPPED(status)) {
      tcsetpgrp(terminal, getpgrp());
      WriteAll(terminal, "\n[1]+  Stopped                 zarnapp\n$ fg\n");
      WriteAll(reports, "S");
      char command = 0;
      if (read(commands, &command, 1) != 1) {
        kill(-job, SIGKILL);  // the test has gone
        continue;
      }
      WriteAll(terminal, "zarnapp\n");
      tcsetpgrp(terminal, job);
      kill(-job, SIGCONT);
      continue;
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    const int sig = WTERMSIG(status);
    ::signal(sig, SIG_DFL);
    kill(getpid(), sig);
    _exit(121);
  }
}

// What differs between the screen `now` and `expected` at its top left with blanks around it;
// empty when nothing does.
std::string ScreenDifferences(const ScreenImage& expected, const ScreenImage& now) {
  std::ostringstream out;
  int count = 0;
  const auto describe = [](const TerminalCell& c) {
    return '"' + c.text + "\" " + c.fg.describe() + " on " + c.bg.describe() +
           (c.bold ? " bold" : "");
  };
  const auto differ = [&](int row, int col, const std::string& got, const std::string& wanted) {
    if (++count <= 8) {
      out << "row " << row << ", column " << col << ": " << got << ", expected " << wanted << "\n";
    }
  };
  if (now.rows < expected.rows || now.cols < expected.cols) {
    out << "the terminal is " << now.cols << "x" << now.rows << ", smaller than " << expected.cols
        << "x" << expected.rows << "\n";
    return out.str();
  }
  for (int r = 1; r <= now.rows; ++r) {
    for (int c = 1; c <= now.cols; ++c) {
      const TerminalCell& got = now.at(r, c);
      if (r <= expected.rows && c <= expected.cols) {
        if (got != expected.at(r, c)) differ(r, c, describe(got), describe(expected.at(r, c)));
      } else if (got.text != " ") {
        differ(r, c, describe(got), "a blank");
      }
    }
  }
  if (count > 8) out << "... " << count << " cells differ\n";
  const CursorState& a = now.cursor;
  const CursorState& b = expected.cursor;
  if (a.visible != b.visible ||
      (b.visible && (a.row != b.row || a.col != b.col || a.shape != b.shape))) {
    out << "cursor " << (a.visible ? "shown" : "hidden") << " at row " << a.row << ", column "
        << a.col << ", shape " << static_cast<int>(a.shape) << "; expected "
        << (b.visible ? "shown" : "hidden") << " at row " << b.row << ", column " << b.col
        << ", shape " << static_cast<int>(b.shape) << "\n";
  }
  return out.str();
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch == '\n') {
      out += "\\n\n";
    } else if (ch < 0x20 || ch == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace

std::string ExitResult::describe() const {
  if (!ended) return "still running";
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(code);
}

PtyScreen::PtyScreen(std::string program)
    : program_(std::move(program)),
      // Answers to the program's queries go back to it, as a real terminal's would.
      term_(kRows, kCols, [this](std::string_view bytes) {
        if (master_ >= 0) (void)!write(master_, bytes.data(), bytes.size());
      }) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zarnapp-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  dir_ = pattern;
}

PtyScreen::~PtyScreen() {
  if (pid_ > 0 && !exit_.ended) {
    if (programPid_ > 0 && programPid_ != pid_) kill(-programPid_, SIGKILL);  // the shell's job
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (::testing::Test::HasFailure()) std::cerr << dump();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (shellCommands_ >= 0) close(shellCommands_);
  if (shellReports_ >= 0) close(shellReports_);
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  if (!programCopy_.empty()) std::filesystem::remove_all(programCopy_, ignored);
}

void PtyScreen::start(const Launch& launch) {
  noTerminal_ = launch.noTerminal;
  caller_ = launch.caller;
  // Neither case has a terminal; a caller's connection may be standard input and output.
  const bool terminal = !noTerminal_ && !caller_;
  const bool callerOnStdio = caller_ && caller_->handle < 0;

  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> args{program_};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + dir_.string(),
                                  "TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
  }
  for (const std::string& entry : launch.env) {
    const std::string name = entry.substr(0, entry.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto inDir = [&](const std::string& name) { return (dir_ / name).string(); };
  const bool streamsFree = !terminal && !callerOnStdio;
  const std::string stdinPath =
      launch.stdinFile.empty() ? (streamsFree ? "/dev/null" : "") : inDir(launch.stdinFile);
  const std::string stdoutPath =
      launch.stdoutFile.empty() ? (streamsFree ? inDir("stdout") : "") : inDir(launch.stdoutFile);
  const std::string stderrPath = terminal ? "" : inDir("stderr");
  const std::string workDir = dir_.string();

  constexpr uid_t kNobody = 65534;
  const bool dropRoot = launch.unprivileged && geteuid() == 0;
  if (dropRoot) {
    // The directory and what the test put there become the user's own.
    (void)!lchown(dir_.c_str(), kNobody, kNobody);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      (void)!lchown(entry.path().c_str(), kNobody, kNobody);
    }
    // The user may not reach the build (a checkout under /root, say): it runs a copy of the
    // program from a directory of its own beside the test's.
    std::error_code error;
    programCopy_ = dir_.string() + "-program";
    std::filesystem::create_directory(programCopy_, error);
    const auto copy = programCopy_ / std::filesystem::path(program_).filename();
    if (!error) std::filesystem::copy_file(program_, copy, error);
    if (error) {
      ADD_FAILURE() << "cannot copy the program for the unprivileged user: " << error.message();
      return;
    }
    std::filesystem::permissions(programCopy_, std::filesystem::perms(0755));
    args[0] = copy.string();
    argv[0] = args[0].data();
  }

  int connection = -1;  // the program's end of a caller's connection
  if (launch.boldIsBright) term_.showBoldAsBright();
  if (caller_) {
    connection = caller_->socket;
    int pair[2] = {-1, -1};
    if (connection < 0) {
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return;
      }
      master_ = pair[0];
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
      connection = pair[1];
    }
  }
  if (terminal) {
    const PtyPair pty = OpenPty(kRows, kCols);
    master_ = pty.master;
    slave_ = pty.slave;
    if (master_ < 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    tcgetattr(slave_, &termiosBefore_);
    flagsBefore_ = fcntl(slave_, F_GETFL);
    showOnTerminal(launch.leftover);
  }
  int commands[2] = {-1, -1}, reports[2] = {-1, -1};
  if (launch.jobControl &&
      (pipe2(commands, O_CLOEXEC) != 0 || pipe2(reports, O_CLOEXEC) != 0 || slave_ < 0)) {
    ADD_FAILURE() << "no stand-in shell: " << std::strerror(errno);
    return;
  }

  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // The terminal's side is the test's alone; closed first, so that its number is free for
    // the descriptors set up below (a board's socket handle among them).
    if (master_ >= 0) close(master_);
    if (terminal) {
      BecomeSessionOn(slave_);
    } else {
      setsid();
      Redirect(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2);
    }
    if (!stdinPath.empty()) Redirect(stdinPath.c_str(), O_RDONLY, 0);
    if (!stdoutPath.empty()) Redirect(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
    if (callerOnStdio) {
      dup2(connection, 0);
      dup2(connection, 1);
      if (caller_->errorsToo) dup2(connection, 2);
    } else if (caller_) {
      // The descriptor stays open across exec under the number the board named.
      if (connection == caller_->handle)
        fcntl(connection, F_SETFD, 0);
      else
        dup2(connection, caller_->handle);
    }
    const rlimit noCore{0, 0};  // SIGQUIT's default action leaves no core behind
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.fileSizeLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                         static_cast<rlim_t>(launch.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTOU}) {
      ::signal(sig, SIG_DFL);
    }
    if (launch.ignoreHangup) ::signal(SIGHUP, SIG_IGN);
    if (launch.jobControl) {
      close(commands[1]);
      close(reports[0]);
      BecomeShell(slave_, commands[0], reports[1]);
    }
    if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(124);
    }
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  programPid_ = pid_;
  if (connection >= 0) close(connection);  // the program's alone now
  if (caller_ && caller_->websocket) {
    serverFrames_ = std::make_unique<websocket::ServerFrames>();
    WriteAll(master_, websocket::UpgradeRequest());
  }
  if (!launch.jobControl) return;
  close(commands[0]);
  close(reports[1]);
  shellCommands_ = commands[1];
  shellReports_ = reports[0];
  pollfd p{shellReports_, POLLIN, 0};
  pid_t job = -1;
  if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1 ||
      read(shellReports_, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
    ADD_FAILURE() << "the stand-in shell did not start the program";
    return;
  }
  programPid_ = job;
  fcntl(shellReports_, F_SETFL, O_NONBLOCK);
}

void PtyScreen::feed(const char* bytes, std::size_t length) {
  raw_.append(bytes, length);
  if (!caller_) {
    showOnTerminal({bytes, length});
    return;
  }
  std::string_view wire(bytes, length);
  if (caller_->websocket) {
    if (!httpResponse_.ends_with("\r\n\r\n")) {
      const std::size_t before = httpResponse_.size();
      httpResponse_ += wire;
      const std::size_t end = httpResponse_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      httpResponse_.resize(end + 4);
      wire.remove_prefix(httpResponse_.size() - before);
    }
    if (!serverFrames_->feed(wire)) ADD_FAILURE() << "the program's WebSocket frames are broken";
    const std::size_t from = callerData_.size();
    callerData_ += serverFrames_->takeData();
    wire = std::string_view(callerData_).substr(from);
  }
  std::string data =
      caller_->telnet || caller_->websocket ? telnetData_.take(wire) : std::string(wire);
  showOnTerminal(caller_->cp437 ? Cp437AsUtf8(data) : data);
}

void PtyScreen::showOnTerminal(std::string_view bytes) {
  term_.feed(bytes);
}

void PtyScreen::hangUp() {
  drain(0ms);
  if (master_ >= 0) close(master_);
  master_ = -1;
}

::testing::AssertionResult PtyScreen::waitConnectionClosed(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!connectionClosed_ && master_ >= 0 && Clock::now() < end) drain(20ms);
  if (connectionClosed_) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the connection is still open";
}

void PtyScreen::readShellReports() {
  char reports[16];
  ssize_t n = 0;
  while ((n = read(shellReports_, reports, sizeof reports)) > 0) {
    if (std::find(reports, reports + n, 'S') != reports + n) stopped_ = true;
  }
}

::testing::AssertionResult PtyScreen::waitStopped(std::chrono::milliseconds deadline) {
  if (shellReports_ < 0) return ::testing::AssertionFailure() << "no stand-in shell to see a stop";
  return waitFor(
      [&] {
        readShellReports();
        if (stopped_) drain(0ms);  // what the shell wrote on the terminal before its report
        return stopped_;
      },
      "the program stopped", deadline);
}

void PtyScreen::continueInForeground() {
  stopped_ = false;
  if (shellCommands_ >= 0) WriteAll(shellCommands_, "f");
}

void PtyScreen::drain(std::chrono::milliseconds wait) {
  if (master_ < 0 || connectionClosed_) {
    // Nothing (more) to read: the wait only paces the re-checking of the condition.
    if (wait.count() > 0) poll(nullptr, 0, static_cast<int>(wait.count()));
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      feed(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && caller_) connectionClosed_ = true;
    return;  // EAGAIN: drained
  }
}

bool PtyScreen::childAlive() {
  if (pid_ <= 0 || exit_.ended) return false;
  const std::optional<int> reaped = Reaped(pid_);
  if (!reaped) return true;
  const int status = *reaped;
  exit_.ended = true;
  if (WIFEXITED(status)) exit_.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit_.signal = WTERMSIG(status);
  return false;
}

std::string PtyScreen::onWire(std::string_view bytes) const {
  return caller_ && caller_->websocket ? websocket::Frame(bytes) : std::string(bytes);
}

void PtyScreen::type(std::string_view keys) {
  const std::string wire = onWire(keys);
  std::string_view bytes = wire;
  const auto deadline = Clock::now() + kDeadline;
  while (!bytes.empty() && master_ >= 0 && Clock::now() < deadline) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else {
      drain(10ms);  // the program is behind: keep reading its output meanwhile
    }
  }
  if (!bytes.empty()) ADD_FAILURE() << "could not type " << bytes.size() << " bytes";
}

::testing::AssertionResult PtyScreen::typeAndWaitTaken(std::string_view bytes,
                                                       std::chrono::milliseconds deadline) {
  // All the bytes it has read, from any source; nothing else is read while it waits for keys.
  const std::string io = "/proc/" + std::to_string(programPid_) + "/io";
  const auto bytesRead = [&] {
    std::istringstream in(ReadWholeFile(io));
    std::string name;
    long long count = -1;
    while (in >> name >> count && name != "rchar:") {
    }
    return name == "rchar:" ? count : -1;
  };
  const long long before = bytesRead();
  if (before < 0) return ::testing::AssertionFailure() << "cannot read " << io;
  type(bytes);
  const long long wanted = before + static_cast<long long>(onWire(bytes).size());
  if (auto taken =
          waitFor([&] { return bytesRead() >= wanted; },
                  "the program reading " + std::to_string(bytes.size()) + " bytes", deadline);
      !taken) {
    return taken;
  }
  return waitBlockedOnInput(deadline);
}

void PtyScreen::signal(int sig) {
  if (pid_ > 0 && !exit_.ended) kill(programPid_, sig);
}

void PtyScreen::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  term_.resize(rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

::testing::AssertionResult PtyScreen::waitFor(const std::function<bool()>& predicate,
                                              std::string_view what,
                                              std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    drain(0ms);
    if (predicate()) return ::testing::AssertionSuccess();
    if (!childAlive()) {
      drain(0ms);
      if (predicate()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "the program ended (" << exit_.describe() << ") before: " << what;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms) {
      return ::testing::AssertionFailure() << "timed out waiting for: " << what;
    }
    drain(std::min(left, std::chrono::milliseconds(20)));
  }
}

::testing::AssertionResult PtyScreen::waitForText(int row, int col, std::string_view text,
                                                  std::chrono::milliseconds deadline) {
  std::ostringstream what;
  what << '"' << text << "\" at row " << row << ", column " << col;
  return waitFor([&] { return this->text(row, col, CellCount(text)) == text; }, what.str(),
                 deadline);
}

::testing::AssertionResult PtyScreen::waitForPrompt(std::string_view prompt, std::string_view typed,
                                                    int cursorIndex,
                                                    std::chrono::milliseconds deadline) {
  const std::string line = std::string(prompt) + std::string(typed);
  const int col = 1 + CellCount(prompt) + (cursorIndex < 0 ? CellCount(typed) : cursorIndex);
  return waitFor(
      [&] {
        const CursorState c = cursor();
        return c.visible && c.col == col && row(c.row) == RightTrimmed(line);
      },
      "the line editor waiting at \"" + line + "\" with the cursor in column " +
          std::to_string(col),
      deadline);
}

::testing::AssertionResult PtyScreen::waitBlockedOnInput(std::chrono::milliseconds deadline) {
  auto blocked = waitFor([&] { return WaitsForInput(programPid_); },
                         "the program blocked waiting for input", deadline);
  drain(0ms);  // it wrote all this before it blocked
  return blocked;
}

::testing::AssertionResult PtyScreen::waitForScreen(const ScreenImage& expected,
                                                    std::string_view what,
                                                    std::chrono::milliseconds deadline) {
  auto shown =
      waitFor([&] { return ScreenDifferences(expected, image()).empty(); }, what, deadline);
  if (!shown) shown << "\n" << ScreenDifferences(expected, image());
  return shown;
}

ExitResult PtyScreen::waitExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (childAlive() && Clock::now() < end) drain(20ms);
  drain(0ms);
  return exit_;
}

TerminalCell PtyScreen::cell(int row, int col) const {
  TerminalCell out;
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return out;
  const VirtualTerminal::Cell c = term_.cell(row, col);
  for (const char32_t ch : c.chars) Utf8::Append(out.text, ch);
  if (out.text.empty()) out.text = " ";
  out.fg = c.fg;
  out.bg = c.bg;
  out.bold = c.bold;
  return out;
}

std::string PtyScreen::text(int row, int col, int length) const {
  std::string out;
  for (int c = col; c < col + length; ++c) out += cell(row, c).text;
  return out;
}

std::string PtyScreen::row(int row) const {
  return RightTrimmed(text(row, 1, cols_));
}

std::optional<int> PtyScreen::findRow(std::string_view needle) const {
  for (int r = 1; r <= rows_; ++r) {
    if (row(r).find(needle) != std::string::npos) return r;
  }
  return std::nullopt;
}

CursorState PtyScreen::cursor() const {
  return term_.cursor();
}

ScreenImage PtyScreen::image() const {
  ScreenImage out{rows_, cols_, {}, cursor()};
  out.cells.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_));
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= cols_; ++c) out.cells.push_back(cell(r, c));
  }
  return out;
}

std::optional<bool> PtyScreen::privateModeSince(int mode, std::size_t since) const {
  return LastPrivateMode(std::string_view(raw_).substr(std::min(since, raw_.size())), mode);
}

// A terminal starts with the cursor shown and autowrap on.
bool PtyScreen::cursorShownAtEnd() const {
  return LastPrivateMode(raw_, 25).value_or(true);
}

bool PtyScreen::autowrapOnAtEnd() const {
  return LastPrivateMode(raw_, 7).value_or(true);
}

bool PtyScreen::renditionResetAtEnd() const {
  return term_.penIsDefault();
}

termios PtyScreen::termiosNow() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

int PtyScreen::statusFlagsNow() const {
  return fcntl(slave_, F_GETFL);
}

std::string PtyScreen::fileContents(const std::string& name) const {
  return ReadWholeFile(dir_ / name);
}

bool PtyScreen::fileExists(const std::string& name) const {
  std::error_code ignored;
  return std::filesystem::exists(dir_ / name, ignored);
}

std::string PtyScreen::dump() const {
  std::ostringstream out;
  out << "--- zarnapp: " << exit_.describe();
  if (noTerminal_) {
    out << "; no terminal\n--- stdout:\n"
        << Escaped(fileContents("stdout")) << "\n--- stderr:\n"
        << Escaped(fileContents("stderr")) << "\n";
    return out.str();
  }
  const CursorState c = cursor();
  std::string ruler(6, ' ');
  for (int col = 1; col <= cols_; ++col) ruler += col % 10 == 0 ? char('0' + col / 10 % 10) : ' ';
  out << "; " << cols_ << "x" << rows_ << ", cursor at row " << c.row << ", column " << c.col
      << (c.visible ? ", shown" : ", hidden") << "\n"
      << RightTrimmed(ruler) << "\n";
  for (int r = 1; r <= rows_; ++r) {
    char label[16];
    std::snprintf(label, sizeof label, "%4d |", r);
    out << label << text(r, 1, cols_) << "|\n";
  }
  if (caller_) out << "--- stderr:\n" << Escaped(fileContents("stderr")) << "\n";
  return out.str();
}

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string DescribeTermios(const termios& t) {
  std::ostringstream out;
  out << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag
      << " lflag " << t.c_lflag << " cc";
  for (cc_t c : t.c_cc) out << ' ' << static_cast<int>(c);
  return out.str();
}

::testing::AssertionResult WaitForKeyBanner(PtyScreen& pty, int row, const Colour& darkGrey) {
  return pty.waitFor(
      [&] {
        if (pty.text(row, 34, CellCount(kKeyBanner)) != kKeyBanner) return false;
        for (int col = 34; col <= 47; ++col) {
          const TerminalCell c = pty.cell(row, col);
          if (c.text != " " && c.fg != darkGrey) return false;
        }
        return true;
      },
      "the key banner, swept back to dark grey, on row " + std::to_string(row));
}

::testing::AssertionResult TypeQuestionnaire(PtyScreen& pty, const Answers& answers) {
  if (auto banner = WaitForKeyBanner(pty, 17); !banner) return banner;
  pty.type(" ");
  for (const auto& [prompt, answer] : AnswerSteps(answers)) {
    if (auto ready = pty.waitForPrompt(prompt); !ready) return ready;
    pty.type(*answer + "\r");
  }
  return WaitForKeyBanner(pty, 24);
}

::testing::AssertionResult WaitForEnlargeRequest(PtyScreen& pty) {
  // The one row that holds anything, if exactly one does.
  const auto onlyRowInUse = [&]() -> std::optional<int> {
    std::optional<int> found;
    for (int row = 1; row <= pty.rows(); ++row) {
      if (pty.row(row).empty()) continue;
      if (found) return std::nullopt;
      found = row;
    }
    return found;
  };
  return pty.waitFor(
      [&] {
        const auto request = onlyRowInUse();
        return request && pty.row(*request).find("enlarge") != std::string::npos &&
               !pty.cursor().visible;
      },
      "only a one-line request to enlarge the terminal, no cursor");
}

::testing::AssertionResult StartAndWaitAt(PtyScreen& pty, WaitPoint point, const Launch& launch) {
  pty.start(launch);
  if (auto banner = WaitForKeyBanner(pty, 17); !banner) return banner;
  if (point == WaitPoint::LineInput) {
    pty.type(" ");
    if (auto ready = pty.waitForPrompt("handle: "); !ready) return ready;
    pty.type("mo");
    if (auto typed = pty.waitForPrompt("handle: ", "mo"); !typed) return typed;
  }
  return pty.waitBlockedOnInput();
}

::testing::AssertionResult GoOnFrom(PtyScreen& pty, WaitPoint point) {
  if (point == WaitPoint::KeyWait) {
    pty.type(" ");
    return pty.waitForPrompt("handle: ");
  }
  pty.type("th");
  if (auto typed = pty.waitForPrompt("handle: ", "moth"); !typed) return typed;
  pty.type("\r");
  return pty.waitForPrompt("ac: ");
}

}  // namespace zarn
