#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "application/DoorSession.h"
#include "application/DropFile.h"
#include "application/Flow.h"
#include "application/Options.h"
#include "application/Run.h"
#include "application/SessionRecord.h"
#include "core/FileSystem.h"
#include "core/Host.h"
#include "core/Key.h"
#include "core/Keyboard.h"
#include "hosts/HostTerminal.h"
#include "hosts/PosixFileSystem.h"
#include "hosts/SessionLog.h"
#include "hosts/StreamHost.h"
#include "hosts/TerminalType.h"
#include "hosts/UtcTime.h"
#include "services/Channels.h"
#include "services/Ending.h"
#include "services/Machine.h"
#include "services/RunTimeError.h"

namespace zarn {

namespace {

constexpr int kBadStart = 2;  // bad options, a dumb terminal, a door that cannot start

constexpr const char* kDumbTerminal =
    "a dumb terminal (TERM=dumb) cannot show this program; run it in a terminal emulator";
// How long a telnet caller's client has to report its terminal type before the first frame; a
// client that says nothing of it in that time is taken as a BBS terminal.
constexpr std::chrono::milliseconds kTerminalTypeWait{1000};
// What a caller whose terminal is ASCII (as the board or the client says) is told, and all
// they are told.
constexpr std::string_view kNeedsAnsi =
    "Sorry, this door draws ANSI art: set your terminal to ANSI and call it again.\r\n";

// A caller's keys on a terminal: there the end of the input is the caller gone (a hangup, with
// SIGHUP ignored so that it cannot end the program before the session is finished).
class CallerKeys final : public KeySource {
 public:
  explicit CallerKeys(KeySource& keys) : keys_(keys) {}
  bool fetch(std::vector<Key>& out, bool block) override {
    if (keys_.fetch(out, block)) return true;
    throw SessionLost{SessionLost::Reason::Carrier};
  }

 private:
  KeySource& keys_;
};

// Whether standard error is the caller's connection, where nothing of the program may go: a
// socket (inetd hands the connection over on all three descriptors), or in door mode the pipe
// or FIFO the caller's input or output is.
bool StandardErrorIsTheCallers(bool door) {
  struct stat error {};
  if (::fstat(STDERR_FILENO, &error) != 0) return false;
  if (S_ISSOCK(error.st_mode)) return true;
  if (!door || !S_ISFIFO(error.st_mode)) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == error.st_dev && st.st_ino == error.st_ino)
      return true;
  }
  return false;
}

// Where the program's own complaints go: standard error, or, when that is the caller's
// connection, the system log (the caller gets none of it, nor anything else written there).
class Complaints {
 public:
  explicit Complaints(bool door) : toSystemLog_(StandardErrorIsTheCallers(door)) {
    if (!toSystemLog_) return;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null != STDERR_FILENO) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  void say(const std::string& line) const {
    if (toSystemLog_) {
      ::openlog("zarnapp", LOG_PID, LOG_DAEMON);
      ::syslog(LOG_ERR, "%s", line.c_str());
      ::closelog();
    } else {
      std::fprintf(stderr, "zarnapp: %s\n", line.c_str());
    }
  }
  bool toSystemLog() const { return toSystemLog_; }

 private:
  bool toSystemLog_;
};

StandardStreams StreamsOf(const HostTerminal& host) {
  return {host.inputIsConsole(), host.outputIsConsole()};
}

int RunLocal(const Options& options, const Complaints& complaints) {
  HostTerminal host(options.host);
  if (!host.usable()) {
    complaints.say(kDumbTerminal);
    return kBadStart;
  }
  const int status = RunOn(host, host, StreamsOf(host), nullptr).status;
  host.restore();
  return status;
}

// Where a door's caller is.
struct Connection {
  bool terminal = false;  // the terminal host's, as in a local run
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  bool telnet = false;
  ConnectionKind kind() const {
    if (terminal) return ConnectionKind::Terminal;
    return telnet ? ConnectionKind::Telnet : ConnectionKind::Stream;
  }
};

// The drop file's telnet socket; else, for a local caller, the controlling terminal; else
// standard input and output, on the terminal host when they are a terminal. A terminal speaks
// no telnet: there --telnet means nothing. Else why the connection cannot be used.
std::variant<Connection, std::string> ChooseConnection(const std::optional<DropFile>& caller,
                                                       bool telnet) {
  Connection c;
  if (caller && caller->comm == DropFile::Comm::Telnet) {
    struct stat st {};
    if (::fstat(caller->commHandle, &st) != 0 || !S_ISSOCK(st.st_mode))
      return "the drop file's socket handle " + std::to_string(caller->commHandle) +
             " is not an open socket";
    c.input = c.output = caller->commHandle;
    c.telnet = true;
    return c;
  }
  c.terminal = (caller && caller->comm == DropFile::Comm::Local) || ::isatty(STDIN_FILENO) == 1 ||
               ::isatty(STDOUT_FILENO) == 1;
  c.telnet = telnet && !c.terminal;
  return c;
}

// Why the spool cannot take applications at all; empty when it can be tried.
std::string SpoolProblem(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0)
    return "spool directory " + directory + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "spool directory " + directory + ": not a directory";
  return {};
}

// A door that cannot start says why in the log and as a complaint, and nothing to the caller.
int BadStart(SessionLog& log, const Complaints& complaints, const std::string& why) {
  complaints.say(why);
  log.write(UtcNow(), why);
  return kBadStart;
}

// All a caller whose terminal cannot show the screen gets; `why` says what told so. The
// connection may be gone already: that must not kill the door.
int TellAnsiIsNeeded(const Connection& c, SessionLog& log, int node, const std::string& why) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view line = kNeedsAnsi;
  while (!line.empty()) {
    const ssize_t n = ::write(c.output, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  log.write(UtcNow(), "node " + std::to_string(node) + ": " + why + ", told that ANSI is needed");
  return 0;
}

// The end of the session from now: after the sysop's maximum, or the minutes the drop file
// gives the caller when they are fewer; none when neither sets one.
std::optional<std::chrono::steady_clock::time_point> DeadlineOf(
    const Options& options, const std::optional<DropFile>& caller) {
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> end;
  if (options.sessionLimit) end = now + *options.sessionLimit;
  if (caller && caller->minutesLeft) {
    const auto board = now + std::chrono::minutes(*caller->minutesLeft);
    if (!end || board < *end) end = board;
  }
  return end;
}

// How a session that ended while the terminal type was awaited is logged.
const char* BeforeTheFirstFrame(SessionLost::Reason reason) {
  switch (reason) {
    case SessionLost::Reason::Stopped:
      return "stopped before the first frame";
    case SessionLost::Reason::ProtocolError:
      return "protocol error before the first frame";
    default:
      return "the caller left before the first frame";
  }
}

// The caller's connection is let go before the sysop's command runs, so that it holds nobody:
// its descriptors become /dev/null (a board keeps its own copy of a handle it passed).
void LetGo(const Connection& c) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (const int fd : {c.input, c.output})
    if (fd != null) ::dup2(null, fd);
  ::close(null);
}

// A door on a terminal: as a local run's, with the session's limits.
HostOptions TerminalOptions(const Options& options, const std::optional<DropFile>& caller) {
  HostOptions h = options.host;
  h.idleLimit = options.idleLimit;
  h.deadline = DeadlineOf(options, caller);
  return h;
}

StreamHostOptions StreamOptions(const Options& options, const Connection& c,
                                const std::optional<DropFile>& caller) {
  StreamHostOptions s;
  s.input = c.input;
  s.output = c.output;
  s.telnet = c.telnet;
  // What the drop file says, or nothing known yet: a telnet client may tell more.
  s.render = ChooseRendering({.charset = options.host.charset,
                              .colour = options.host.colour,
                              .dropFileEmulation = caller.has_value()})
                 .value();
  s.baud = options.host.baud;
  s.idleLimit = options.idleLimit;
  s.deadline = DeadlineOf(options, caller);
  return s;
}

int RunDoor(const Options& options, const Complaints& complaints) {
  SessionLog log;
  if (!options.logFile.empty()) {
    if (const std::string why = log.open(options.logFile); !why.empty()) {
      complaints.say("log " + options.logFile + ": " + why);
      return kBadStart;
    }
  }
  // With --telnet alone the caller is on standard input and output, and nothing is known of
  // them.
  std::optional<DropFile> caller;
  if (!options.dropFile.empty()) {
    DropFileResult read = ReadDropFile(options.dropFile);
    if (const auto* error = std::get_if<DropFileError>(&read))
      return BadStart(log, complaints, "drop file " + options.dropFile + ": " + error->message);
    caller = std::get<DropFile>(std::move(read));
  }
  const auto chosen = ChooseConnection(caller, options.telnet);
  if (const auto* why = std::get_if<std::string>(&chosen)) return BadStart(log, complaints, *why);
  const Connection& connection = std::get<Connection>(chosen);
  if (caller && caller->emulation == DropFile::Emulation::Ascii)
    return TellAnsiIsNeeded(
        connection, log, caller->node,
        "user " + JsonString(Cp437ToUtf8(caller->userHandle)) + " has an ASCII terminal");
  if (const std::string why = SpoolProblem(options.door.spoolDirectory); !why.empty())
    return BadStart(log, complaints, why);

  const DropFile who = caller.value_or(DropFile{});
  Outcome outcome;
  if (connection.terminal) {
    ::signal(SIGHUP, SIG_IGN);
    HostTerminal host(TerminalOptions(options, caller));
    if (!host.usable()) return BadStart(log, complaints, kDumbTerminal);
    DoorSession session(who, connection.kind(), ZARN_VERSION, options.door, log);
    CallerKeys keys(host);
    outcome = RunOn(host, keys, StreamsOf(host), &session.spool(),
                    [&session](ErrorNumber e) { session.reported(e); });
    host.restore();
    session.finish(outcome.end);
    return outcome.status;
  }
  std::optional<StreamHost> host(std::in_place, StreamOptions(options, connection, caller));
  if (connection.telnet && !caller) {
    // A caller straight from the network, with no board to say what they have: the terminal
    // type their client reports chooses how to speak to them.
    std::string type;
    try {
      type = host->awaitTerminalType(kTerminalTypeWait);
    } catch (const SessionLost& lost) {
      log.write(UtcNow(), std::string("node 0: ") + BeforeTheFirstFrame(lost.reason));
      return kCallerGone;
    }
    const std::optional<RenderOptions> render = ChooseRendering(
        {.charset = options.host.charset, .colour = options.host.colour, .terminalType = type});
    if (!render) {
      host.reset();
      return TellAnsiIsNeeded(connection, log, 0, "terminal type " + JsonString(type));
    }
    host->setRendering(*render);
  }
  DoorSession session(who, connection.kind(), ZARN_VERSION, options.door, log);
  outcome = RunOn(*host, *host, {true, true}, &session.spool(),
                  [&session](ErrorNumber e) { session.reported(e); });
  // The host sends what it still holds as it goes; then the caller is let go, before the
  // sysop's command runs.
  host.reset();
  LetGo(connection);
  session.finish(outcome.end);
  return outcome.status;
}

}  // namespace

}  // namespace zarn

int main(int argc, char** argv) {
  using namespace zarn;
  const Options options = ParseOptions(argc, argv);
  switch (options.action) {
    case Options::Action::Help:
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Version:
      std::puts("zarnapp " ZARN_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Invalid:
      if (const Complaints complaints(false); complaints.toSystemLog()) {
        complaints.say(options.error);
      } else {
        std::fprintf(stderr, "zarnapp: %s\n%s", options.error.c_str(), kUsage);
      }
      return kBadStart;
    case Options::Action::Run:
      break;
  }
  const Complaints complaints(options.doorMode());
  return options.doorMode() ? RunDoor(options, complaints) : RunLocal(options, complaints);
}
