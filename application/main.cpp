#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "application/DoorSession.h"
#include "application/DropFile.h"
#include "application/Options.h"
#include "application/Run.h"
#include "application/SessionRecord.h"
#include "core/Host.h"
#include "hosts/CallerAddress.h"
#include "hosts/CallerConnection.h"
#include "hosts/Complaints.h"
#include "hosts/HostTerminal.h"
#include "hosts/SessionLog.h"
#include "hosts/StreamHost.h"
#include "hosts/TerminalType.h"
#include "hosts/UtcTime.h"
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
// How long a browser's caller has to send its WebSocket upgrade request.
constexpr std::chrono::milliseconds kRequestWait{5000};

StandardStreams StreamsOf(const CallerHost& host) {
  return {host.inputIsConsole(), host.outputIsConsole()};
}

int RunLocal(const Options& options, const Complaints& complaints) {
  HostTerminal host(options.host);
  if (!host.usable()) {
    complaints.say(kDumbTerminal);
    return kBadStart;
  }
  const int status = RunOn(host, host, StreamsOf(host), nullptr).status;
  host.giveBack();
  return status;
}

// What the drop file (or --telnet alone) says of where the caller is. A socket handle of 0 or
// less is one the board could not give (some write -1): the caller is then on standard input
// and output, as with any other comm type, and the log says so.
CallerHandOver HandOverOf(const std::optional<DropFile>& caller, const Options& options,
                          SessionLog& log) {
  CallerHandOver handOver;
  if (caller && caller->comm == DropFile::Comm::Telnet) {
    if (caller->commHandle > 0) {
      handOver.telnetSocket = caller->commHandle;
    } else {
      log.write(UtcNow(), "node " + std::to_string(caller->node) +
                              ": warning: the drop file's socket handle " +
                              std::to_string(caller->commHandle) +
                              " is none, so the caller is on standard input and output");
    }
  }
  handOver.telnet = options.telnet;
  handOver.websocket = options.websocket;
  return handOver;
}

// A door that cannot start says why in the log and as a complaint, and nothing to the caller.
int BadStart(SessionLog& log, const Complaints& complaints, const std::string& why) {
  complaints.say(why);
  log.write(UtcNow(), why);
  return kBadStart;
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

std::string NodeText(int node) {
  return "node " + std::to_string(node) + ": ";
}

// Where the caller on a byte stream is, when that is known: one line, the session's first.
void LogCaller(SessionLog& log, int node, const Connection& connection,
               std::string_view forwardedFor) {
  if (const std::optional<std::string> text =
          CallerAddressText(PeerOf(connection.input), forwardedFor))
    log.write(UtcNow(), NodeText(node) + "caller " + *text);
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

// The console's speed: --baud when given, else the rate of the real serial line the drop file
// names, else the default.
long BaudOf(const Options& options, const std::optional<DropFile>& caller) {
  if (!options.baudGiven && caller && caller->lineRate) return *caller->lineRate;
  return options.host.baud;
}

// A door on a terminal: as a local run's, with the session's limits, and drawn as the drop
// file says rather than as TERM does.
HostOptions TerminalOptions(const Options& options, const std::optional<DropFile>& caller) {
  HostOptions h = options.host;
  h.dropFileEmulation = caller.has_value();
  h.baud = BaudOf(options, caller);
  h.idleLimit = options.idleLimit;
  h.deadline = DeadlineOf(options, caller);
  h.callerSession = true;
  return h;
}

StreamHostOptions StreamOptions(const Options& options, const Connection& c,
                                const std::optional<DropFile>& caller) {
  StreamHostOptions s;
  s.input = c.input;
  s.output = c.output;
  s.connection = c.kind;
  s.origins = options.origins;
  // What the drop file says, or nothing known yet: a telnet client may tell more.
  s.render = ChooseRendering({.charset = options.host.charset,
                              .colour = options.host.colour,
                              .dropFileEmulation = caller.has_value()})
                 .value();
  s.baud = BaudOf(options, caller);
  s.idleLimit = options.idleLimit;
  s.deadline = DeadlineOf(options, caller);
  return s;
}

int RunDoor(const Options& options, const Complaints& complaints) {
  SessionLog log;
  if (!options.logFile.empty()) {
    if (const Check refused = log.open(options.logFile)) {
      complaints.say("log " + options.logFile + ": " + refused->why);
      return kBadStart;
    }
  }
  // With --telnet alone the caller is on standard input and output, and nothing is known of
  // them.
  std::optional<DropFile> caller;
  if (!options.dropFile.empty()) {
    // The node for a drop file that names none: the one the board's environment names.
    Refusable<DropFile> read = ReadDropFile(
        options.dropFile, EnvironmentNode(std::getenv("SBBSNNUM"), std::getenv("TASK")));
    if (const Refusal* refused = RefusalOf(read))
      return BadStart(log, complaints, "drop file " + options.dropFile + ": " + refused->why);
    caller = std::get<DropFile>(std::move(read));
  }
  const Refusable<Connection> chosen = ChooseConnection(HandOverOf(caller, options, log));
  if (const Refusal* refused = RefusalOf(chosen)) return BadStart(log, complaints, refused->why);
  const Connection& connection = std::get<Connection>(chosen);
  if (caller && caller->emulation == DropFile::Emulation::Ascii) {
    TellAnsiIsNeeded(connection.output, log, caller->node,
                     "user " + JsonString(caller->userHandle) + " has an ASCII terminal");
    return 0;
  }
  if (const Check refused = CheckSpool(options.door.spoolDirectory))
    return BadStart(log, complaints, refused->why);

  std::unique_ptr<CallerHost> host;
  if (connection.kind == ConnectionKind::Terminal) {
    auto terminal = std::make_unique<HostTerminal>(TerminalOptions(options, caller));
    if (!terminal->usable()) return BadStart(log, complaints, kDumbTerminal);
    host = std::move(terminal);
  } else {
    auto stream = std::make_unique<StreamHost>(StreamOptions(options, connection, caller));
    const bool websocket = connection.kind == ConnectionKind::WebSocket;
    const bool fromNetwork = (connection.kind == ConnectionKind::Telnet || websocket) && !caller;
    const int node = caller ? caller->node : 0;
    if (!websocket) LogCaller(log, node, connection, "");
    if (websocket || fromNetwork) {
      // A caller straight from the network, with no board to say what they have: the terminal
      // type their client reports chooses how to speak to them. A browser's caller is spoken
      // to only once the upgrade is done; where they are may be what its request says.
      std::string type;
      const auto forwardedFor = [&stream] {
        return stream->opening() ? stream->opening()->forwardedFor : std::string();
      };
      try {
        stream->awaitOpening(kRequestWait);
        if (fromNetwork) type = stream->awaitTerminalType(kTerminalTypeWait);
      } catch (const SessionLost& lost) {
        if (websocket) LogCaller(log, node, connection, forwardedFor());
        // A plain GET answered (whole), or a request refused: no WebSocket.
        if (const std::optional<CallerOpening>& o = stream->opening(); o && o->status != 101) {
          log.write(UtcNow(),
                    NodeText(node) + "HTTP " + std::to_string(o->status) + ", " + o->what);
          return lost.reason == SessionLost::Reason::Carrier ? 0 : kCallerGone;
        }
        log.write(UtcNow(), NodeText(node) + BeforeTheFirstFrame(lost.reason));
        return kCallerGone;
      }
      if (websocket) LogCaller(log, node, connection, forwardedFor());
      if (fromNetwork) {
        const std::optional<RenderOptions> render = ChooseRendering(
            {.charset = options.host.charset, .colour = options.host.colour, .terminalType = type});
        if (!render && websocket) {
          // Nothing but frames may go to a browser: the log alone says why it got nothing.
          log.write(UtcNow(), "node 0: terminal type " + JsonString(type) + " cannot show this");
          return 0;
        }
        if (!render) {
          stream.reset();
          TellAnsiIsNeeded(connection.output, log, 0, "terminal type " + JsonString(type));
          return 0;
        }
        stream->setRendering(*render);
      }
    }
    host = std::move(stream);
  }

  DoorSession session(caller.value_or(DropFile{}), connection.kind, ZARN_VERSION, options.door,
                      log);
  const Outcome outcome = RunOn(*host, *host, StreamsOf(*host), &session.spool(),
                                [&session](ErrorNumber e) { session.reported(e); });
  // The host sends what it still holds as it goes; the session is filed and logged, then the
  // caller is let go, before the sysop's command runs.
  host->giveBack();
  session.finish(outcome.end, [&connection] { LetGo(connection); });
  return outcome.status;
}

}  // namespace

}  // namespace zarn

int main(int argc, char** argv) {
  using namespace zarn;
  const Refusable<Options> parsed = ParseOptions(argc, argv);
  if (const Refusal* refused = RefusalOf(parsed)) {
    if (const Complaints complaints(false); complaints.toSystemLog()) {
      complaints.say(refused->why);
    } else {
      std::fprintf(stderr, "zarnapp: %s\n%s", refused->why.c_str(), Usage().c_str());
    }
    return kBadStart;
  }
  const Options& options = std::get<Options>(parsed);
  switch (options.action) {
    case Options::Action::Help:
      std::fputs(Usage().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Version:
      std::puts("zarnapp " ZARN_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Run:
      break;
  }
  const Complaints complaints(options.doorMode());
  return options.doorMode() ? RunDoor(options, complaints) : RunLocal(options, complaints);
}
