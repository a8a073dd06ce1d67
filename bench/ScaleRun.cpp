#include "bench/ScaleRun.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/ActivationEngine.h"
#include "bench/BatchRun.h"
#include "bench/BrowserTerminal.h"
#include "bench/CallerFleet.h"
#include "bench/Printed.h"
#include "bench/PtyRun.h"
#include "bench/Table.h"
#include "bench/TelnetTerminal.h"
#include "tests/support/ExampleRun.h"
#include "tests/support/Loopback.h"
#include "tests/support/PtyProcess.h"

namespace zarn {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = CallerFleet::Clock;
using Caller = CallerFleet::Caller;

constexpr std::size_t kCounts[] = {10, 100, 500, 1000};
constexpr auto kConnectEvery = 10ms;  // 100 new callers a second
constexpr auto kKeyWaitWindow = 10s;
// Each caller types its handle one key a second: that many keys.
constexpr std::size_t kEchoKeys = 20;
// The floors typed at beside the callers in the same way: as many readline programs and as
// many static echo programs, each kind behind an engine of its own and dialed on loopback TCP,
// so that a floor's key takes the kernel's path a caller's key takes, and is charged alike.
constexpr std::size_t kFloors = 10;
constexpr std::chrono::nanoseconds kKeyEvery = 1s;
// For each stage's frames, and for the sessions to end.
constexpr auto kStageDeadline = 30s;
// The abbreviations' glyphs: two of them name as many callers as their square.
constexpr std::string_view kAbbreviationGlyphs = "abcdefghijklmnopqrstuvwxyz0123456789";

// How callers reach the program: a row each, the option that makes the program speak so and
// the terminal at the callers' end.
struct CallerKind {
  const char* name;
  const char* option;
  const char* callers;  // who they are, for the table's heading
  std::function<std::unique_ptr<CallerTerminal>()> terminal;
};

const CallerKind kKinds[] = {
    {"telnet", "--telnet", "BBS terminals (\"ANSI\", 80x25) on loopback TCP",
     [] { return std::make_unique<TelnetTerminal>(); }},
    {"websocket", "--websocket",
     "browsers as the web page speaks (its upgrade, then a BBS terminal's telnet, \"ANSI\",\n"
     "80x25, in masked binary frames) on loopback TCP",
     [] { return std::make_unique<BrowserTerminal>(); }},
};

// The program's arguments for callers of `kind`, spooling to `spool`.
std::vector<std::string> ProgramArgs(const CallerKind& kind, const fs::path& spool) {
  return {kind.option, "--spool", spool.string(), "--baud", "0"};
}

std::size_t MostCallers() {
  return *std::max_element(std::begin(kCounts), std::end(kCounts));
}

// Caller i's answers: the example applicant's with a handle and an abbreviation of its own, so
// that every caller's application is told apart by its name and its content.
Answers CallerAnswers(std::size_t i) {
  Answers a;
  a.handle.clear();
  for (std::size_t k = 0, place = 1; k < kEchoKeys; ++k, place *= 26)
    a.handle += static_cast<char>('a' + (k < 3 ? i / place : i + k) % 26);
  const std::size_t glyphs = kAbbreviationGlyphs.size();
  a.abbreviation = {kAbbreviationGlyphs[i / glyphs % glyphs], kAbbreviationGlyphs[i % glyphs]};
  return a;
}

// A caller's run as typed: the title's key, the handle (a key a second) and the rest at once;
// `all` is the whole run, as a batch run is fed it.
struct RunKeys {
  std::string all, title, handle, rest;
};

RunKeys KeysOf(const Answers& a) {
  RunKeys keys;
  keys.all = RedirectedRun(a);
  // The run opens with the title's key and then the handle.
  if (keys.all.compare(1, a.handle.size(), a.handle) != 0)
    throw std::logic_error("the run does not open with the handle");
  keys.title = keys.all.substr(0, 1);
  keys.handle = a.handle;
  keys.rest = keys.all.substr(1 + a.handle.size());
  return keys;
}

double Microseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// A stage that missed its deadline, in words.
std::runtime_error Missed(CallerFleet& fleet, const std::string& what, std::size_t done) {
  std::string text = std::to_string(done) + " of " + std::to_string(fleet.size()) +
                     " callers had " + what + " within the deadline";
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    if (!fleet[i].failure.empty()) {
      text += "; caller " + std::to_string(i) + ": " + fleet[i].failure;
      break;
    }
  }
  if (fleet.ended() > 0) text += "; " + std::to_string(fleet.ended()) + " connections closed";
  return std::runtime_error(text);
}

// Every caller shown `frame` since its data was last taken: complete at the first moment it
// has as many bytes, which must then be exactly the frame's.
class FrameWatch {
 public:
  FrameWatch(std::string_view frame, std::size_t callers) : frame_(frame), at_(callers) {}

  void seen(const Caller& c, Clock::time_point when) {
    if (at_[c.index] || c.data.size() < frame_.size()) return;
    at_[c.index] = when;
    ++complete_;
  }
  std::size_t complete() const { return complete_; }
  Clock::time_point at(std::size_t caller) const { return *at_[caller]; }

  // Takes every caller's data, which must be the frame.
  void expectExact(CallerFleet& fleet, const std::string& what) const {
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      std::string& data = fleet[i].data;
      if (data != frame_) {
        const auto differ = std::mismatch(data.begin(), data.end(), frame_.begin(), frame_.end());
        throw std::runtime_error("caller " + std::to_string(i) + " was shown another " + what +
                                 " (" + std::to_string(data.size()) + " bytes, not " +
                                 std::to_string(frame_.size()) + "; from byte " +
                                 std::to_string(differ.first - data.begin()) + ")");
      }
      data.clear();
    }
  }

 private:
  std::string_view frame_;
  std::vector<std::optional<Clock::time_point>> at_;
  std::size_t complete_ = 0;
};

// Where the applications of callers 0 to n-1 stand in the spool: those there byte for byte as
// the batch run wrote them, with the record beside each naming it; and what else is there.
struct SpoolCheck {
  std::size_t intact = 0;
  std::vector<std::string> strays;
};

SpoolCheck CheckSpool(const fs::path& spool, const std::vector<WrittenFile>& expected,
                      std::size_t n) {
  // A spooled name ends with "-" and the name the batch run gave the file; all have one length.
  const std::size_t tail = expected.front().name.size() + 1;
  std::unordered_map<std::string, std::size_t> caller;
  for (std::size_t i = 0; i < n; ++i) caller.emplace("-" + expected[i].name, i);
  SpoolCheck check;
  std::vector<std::string> records;
  for (const auto& entry : fs::directory_iterator(spool)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".json")) {
      records.push_back(name);
      continue;
    }
    const auto found =
        name.size() > tail ? caller.find(name.substr(name.size() - tail)) : caller.end();
    if (found == caller.end()) {
      check.strays.push_back(name);
      continue;
    }
    const std::string record = ReadWholeFile(entry.path().string() + ".json");
    if (ReadWholeFile(entry.path()) == expected[found->second].bytes &&
        record.find("\"applicationFile\": \"" + name + "\"") != std::string::npos)
      ++check.intact;
  }
  for (std::string& record : records) {
    const std::string application = record.substr(0, record.size() - 5);
    if (!fs::exists(spool / application)) check.strays.push_back(std::move(record));
  }
  return check;
}

struct SessionsEnded {
  std::size_t statusZero = 0;
  SpoolCheck spool;
};

// Types the rest of every caller's run at once and waits for every session to end: the
// connection closed by the program, the engine's word of its exit status, and its application
// in the spool.
SessionsEnded FinishSessions(CallerFleet& fleet, const ActivationEngine& engine,
                             const fs::path& spool, const std::vector<RunKeys>& keys,
                             const std::vector<WrittenFile>& expected) {
  const std::size_t n = keys.size();
  fleet.onData = [](Caller& c, Clock::time_point) { c.data.clear(); };
  for (std::size_t i = 0; i < n; ++i) fleet.type(fleet[i], keys[i].rest);
  const auto ended = [&] {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += fleet[i].ended ? 1 : 0;
    return count;
  };
  const auto deadline = Clock::now() + kStageDeadline;
  if (!fleet.run(deadline, [&] { return ended() == n; }))
    throw Missed(fleet, "their session ended", ended());
  // The engine logs each program's end as it reaps it.
  std::vector<int> statuses;
  while ((statuses = engine.endedStatuses()).size() < n && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  if (statuses.size() < n)
    throw std::runtime_error("the engine reaped " + std::to_string(statuses.size()) + " of " +
                             std::to_string(n) + " programs within the deadline");
  SessionsEnded sessions;
  sessions.statusZero = static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), 0));
  sessions.spool = CheckSpool(spool, expected, n);
  return sessions;
}

// The caller's data until its program, the engine's only one, waits for a key: as the pty
// benchmark takes a frame, the bytes that come until the program waits for input with nothing
// left on the way.
std::string SettledFrame(CallerFleet& fleet, Caller& c, const ActivationEngine& engine) {
  const auto deadline = Clock::now() + kStageDeadline;
  const auto idle = [&] {
    const std::vector<pid_t> programs = engine.programs();
    return programs.size() == 1 && WaitsForInput(programs.front());
  };
  while (Clock::now() < deadline) {
    fleet.run(Clock::now() + 1ms);
    if (c.data.empty() || !c.outgoing.empty() || !idle()) continue;
    // What it wrote before it waited may still be on its way: taken, it must still wait.
    const std::size_t seen = c.data.size();
    fleet.run(Clock::now() + 1ms);
    if (c.data.size() == seen && idle()) return std::exchange(c.data, {});
  }
  throw std::runtime_error(
      "the first caller's program did not settle: " + std::to_string(c.data.size()) + " bytes");
}

// What every caller is to be shown: the first frame, and the prompt's frame after the title's
// key, taken from one caller alone.
struct Reference {
  std::string firstFrame, promptFrame;
};

Reference Calibrate(const std::string& program, const CallerKind& kind, const fs::path& dir,
                    const RunKeys& keys, const std::vector<WrittenFile>& expected) {
  const fs::path spool = dir / "spool";
  fs::create_directories(spool);
  ActivationEngine engine(program, ProgramArgs(kind, spool), dir / "engine.log");
  CallerFleet fleet(engine.port());
  Caller& caller = fleet.connect(kind.terminal());
  Reference reference;
  reference.firstFrame = SettledFrame(fleet, caller, engine);
  fleet.type(caller, keys.title);
  reference.promptFrame = SettledFrame(fleet, caller, engine);
  fleet.type(caller, keys.handle);
  const SessionsEnded ended = FinishSessions(fleet, engine, spool, {keys}, expected);
  if (ended.statusZero != 1 || ended.spool.intact != 1)
    throw std::runtime_error("the first caller's session did not end with its application");
  return reference;
}

struct CountFigures {
  std::size_t callers = 0;
  double firstFrameP50 = 0, firstFrameP99 = 0;  // ms
  double engineConnectUs = 0;                   // the engine's CPU per connection
  double keyWaitCpu = 0, engineKeyWaitCpu = 0;  // % of one core
  double echoP50 = 0, echoP99 = 0;              // ms
  double keyCpuUs = 0;
  double readlineKeyCpuUs = 0, echoKeyCpuUs = 0;  // the floors' beside them
  double pssKib = 0;                              // per caller
  double sessionCpuMs = 0;  // a whole session's program, from its start to its end
  double startCpuMs = 0;    // of which until the first frame
  SessionsEnded ended;
};

// Floor programs behind an engine of their own, each dialed once on loopback TCP.
class FloorCallers {
 public:
  FloorCallers(const std::string& program, const fs::path& log) : engine_(program, {}, log) {
    for (std::size_t j = 0; j < kFloors; ++j) {
      const int fd = DialLoopback(engine_.port());
      if (fd < 0)
        throw std::runtime_error("dial the engine of " + program + ": " + std::strerror(errno));
      // As the callers send each key as it is typed.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sockets_.push_back(fd);
    }
  }
  FloorCallers(const FloorCallers&) = delete;
  FloorCallers& operator=(const FloorCallers&) = delete;
  ~FloorCallers() {
    for (const int fd : sockets_) ::close(fd);
  }

  // Hands the connections to the fleet, which types at them from now on; the programs that
  // answer them.
  std::vector<pid_t> adoptedBy(CallerFleet& fleet) {
    while (!sockets_.empty()) {
      const int fd = sockets_.back();
      sockets_.pop_back();  // the fleet's from here, even if adopting it fails
      fleet.adopt(fd);
    }
    std::vector<pid_t> pids = engine_.programs();
    if (pids.size() != kFloors)
      throw std::runtime_error("a floor's engine runs " + std::to_string(pids.size()) + " of " +
                               std::to_string(kFloors) + " programs");
    return pids;
  }

 private:
  ActivationEngine engine_;
  std::vector<int> sockets_;  // until adopted
};

// The binaries of the scale run: the program measured and its floors.
struct Binaries {
  const std::string &program, &echoFloor, &readlineFloor;
};

CountFigures RunCount(const Binaries& binaries, const CallerKind& kind, std::size_t n,
                      const fs::path& dir, const Reference& reference,
                      const std::vector<RunKeys>& keys, const std::vector<WrittenFile>& expected) {
  const fs::path spool = dir / "spool";
  fs::create_directories(spool);
  ActivationEngine engine(binaries.program, ProgramArgs(kind, spool), dir / "engine.log");
  CallerFleet fleet(engine.port());
  // Dialed now, adopted by the fleet later: meanwhile the floors' first frames wait in their
  // sockets.
  FloorCallers readlineFloors(binaries.readlineFloor, dir / "readline-engine.log");
  FloorCallers echoFloors(binaries.echoFloor, dir / "echo-engine.log");
  CountFigures f;
  f.callers = n;
  const auto progress = [&](const char* stage) {
    std::fprintf(stderr, "zarnbench: %zu %s callers: %s\n", n, kind.name, stage);
  };

  progress("connecting, 100 a second");
  FrameWatch first(reference.firstFrame, n);
  fleet.onData = [&](Caller& c, Clock::time_point at) { first.seen(c, at); };
  const auto engineBefore = CpuTime(engine.pid());
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    fleet.run(start + i * kConnectEvery);
    fleet.connect(kind.terminal());
  }
  if (!fleet.run(Clock::now() + kStageDeadline, [&] { return first.complete() == n; }))
    throw Missed(fleet, "their first frame", first.complete());
  f.engineConnectUs = Microseconds(CpuTime(engine.pid()) - engineBefore) / n;
  first.expectExact(fleet, "first frame");
  std::vector<double> firstFrames;
  for (std::size_t i = 0; i < n; ++i)
    firstFrames.push_back(Milliseconds(first.at(i) - fleet[i].connectedAt));
  f.firstFrameP50 = Percentile(firstFrames, 50);
  f.firstFrameP99 = Percentile(firstFrames, 99);

  const std::vector<pid_t> programs = engine.programs();
  if (programs.size() != n)
    throw std::runtime_error("the engine runs " + std::to_string(programs.size()) +
                             " programs for " + std::to_string(n) + " callers");
  progress("all at the title's key wait");
  // Nothing is to come meanwhile: whatever does stays in the data, which the next frame's
  // check then finds.
  fleet.onData = nullptr;
  const auto cpuBefore = CpuTimeOf(programs);
  f.startCpuMs = Milliseconds(cpuBefore) / n;
  const auto engineWaitBefore = CpuTime(engine.pid());
  const Clock::time_point waitStart = Clock::now();
  fleet.run(waitStart + kKeyWaitWindow);
  const double window = std::chrono::duration<double>(Clock::now() - waitStart).count();
  f.keyWaitCpu =
      100 * std::chrono::duration<double>(CpuTimeOf(programs) - cpuBefore).count() / window;
  f.engineKeyWaitCpu =
      100 * std::chrono::duration<double>(CpuTime(engine.pid()) - engineWaitBefore).count() /
      window;

  FrameWatch prompt(reference.promptFrame, n);
  fleet.onData = [&](Caller& c, Clock::time_point at) { prompt.seen(c, at); };
  for (std::size_t i = 0; i < n; ++i) fleet.type(fleet[i], keys[i].title);
  if (!fleet.run(Clock::now() + kStageDeadline, [&] { return prompt.complete() == n; }))
    throw Missed(fleet, "the handle's prompt", prompt.complete());
  prompt.expectExact(fleet, "prompt");
  const std::vector<pid_t> readlinePids = readlineFloors.adoptedBy(fleet);
  const std::vector<pid_t> echoPids = echoFloors.adoptedBy(fleet);

  progress("typing, a key a second each");
  const std::size_t terminals = fleet.size();
  // Each echo is the next key typed, found as printed text in what follows it.
  std::vector<std::vector<Clock::time_point>> sent(terminals);
  std::vector<std::size_t> echoedOf(terminals);
  std::size_t echoed = 0;
  std::vector<double> echoes;
  echoes.reserve(n * kEchoKeys);
  fleet.onData = [&](Caller& c, Clock::time_point at) {
    const std::string& typed = keys[c.index % n].handle;
    std::size_t& next = echoedOf[c.index];
    while (next < sent[c.index].size()) {
      const std::size_t end = FindPrinted(c.data, 0, typed[next]);
      if (end == std::string::npos) break;
      if (c.terminal) echoes.push_back(Milliseconds(at - sent[c.index][next]));
      c.data.erase(0, end);
      ++next;
      ++echoed;
    }
  };
  const auto keyCpuBefore = CpuTimeOf(programs);
  const auto readlineCpuBefore = CpuTimeOf(readlinePids);
  const auto echoCpuBefore = CpuTimeOf(echoPids);
  // Each second's keys spread evenly over it, terminal after terminal.
  const Clock::time_point typing = Clock::now() + kKeyEvery / terminals;
  for (std::size_t k = 0; k < kEchoKeys; ++k) {
    for (std::size_t i = 0; i < terminals; ++i) {
      fleet.run(typing + k * kKeyEvery + i * kKeyEvery / terminals);
      sent[i].push_back(fleet.type(fleet[i], keys[i % n].handle.substr(k, 1)));
    }
  }
  if (!fleet.run(Clock::now() + kStageDeadline, [&] { return echoed == terminals * kEchoKeys; }))
    throw Missed(fleet, "every key echoed", echoed / kEchoKeys);
  f.keyCpuUs = Microseconds(CpuTimeOf(programs) - keyCpuBefore) / (n * kEchoKeys);
  const double floorKeys = kFloors * kEchoKeys;
  f.readlineKeyCpuUs = Microseconds(CpuTimeOf(readlinePids) - readlineCpuBefore) / floorKeys;
  f.echoKeyCpuUs = Microseconds(CpuTimeOf(echoPids) - echoCpuBefore) / floorKeys;
  f.echoP50 = Percentile(echoes, 50);
  f.echoP99 = Percentile(echoes, 99);
  f.pssKib = static_cast<double>(ProportionalKibOf(programs)) / n;
  // Ctrl-D at an empty line ends each floor program, which closes its connection.
  for (std::size_t i = n; i < fleet.size(); ++i) fleet.type(fleet[i], "\x04");

  progress("finishing every session");
  f.ended = FinishSessions(fleet, engine, spool, {keys.begin(), keys.begin() + n}, expected);
  f.sessionCpuMs = Milliseconds(engine.reapedCpuTime()) / n;
  return f;
}

// What the engine and the callers need of this process: a descriptor for each connection.
void RaiseOpenFileLimit(std::size_t callers) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < callers + 64)
    throw std::runtime_error("the open-file limit (" + std::to_string(limit.rlim_cur) +
                             ") is too low for " + std::to_string(callers) + " callers");
}

std::string Thousands(std::size_t n) {
  return n >= 1000
             ? std::to_string(n / 1000) + "," + Format("%03.0f", static_cast<double>(n % 1000))
             : std::to_string(n);
}

struct Figure {
  std::string name;
  std::function<std::string(const CountFigures&)> text;
  std::string goal;
  std::function<bool(const CountFigures&)> met;  // none: a figure without a goal
};

void PrintFigures(const CallerKind& kind, const std::vector<CountFigures>& counts,
                  const HotKeyCpu& hot) {
  const auto ms = [](double CountFigures::*field) {
    return [field](const CountFigures& f) { return Format("%.3f ms", f.*field); };
  };
  const std::vector<Figure> figures = {
      {"CPU of all the programs over 10 s, all at a key wait",
       [](const CountFigures& f) { return Format("%.3f %%", f.keyWaitCpu); }, "< 1 % of one core",
       [](const CountFigures& f) { return f.keyWaitCpu < 1; }},
      {"the engine's own CPU in that window",
       [](const CountFigures& f) { return Format("%.3f %%", f.engineKeyWaitCpu); },
       "",
       {}},
      {"memory per caller (PSS)", [](const CountFigures& f) { return Format("%.0f KB", f.pssKib); },
       "< 250 KB", [](const CountFigures& f) { return f.pssKib < 250; }},
      {"echo p50 at the callers (a key a second each, 20 s)", ms(&CountFigures::echoP50),
       "< 0.5 ms", [](const CountFigures& f) { return f.echoP50 < 0.5; }},
      {"echo p99 at the callers", ms(&CountFigures::echoP99), "< 5 ms",
       [](const CountFigures& f) { return f.echoP99 < 5; }},
      {"CPU per echoed key, all the programs",
       [](const CountFigures& f) { return Format("%.1f us", f.keyCpuUs); },
       "<= readline's beside them",
       [](const CountFigures& f) { return f.keyCpuUs <= f.readlineKeyCpuUs; }},
      {"readline's CPU per key, " + std::to_string(kFloors) +
           " behind an engine of their own, typed alike",
       [](const CountFigures& f) { return Format("%.1f us", f.readlineKeyCpuUs); },
       "",
       {}},
      {"the static echo program's CPU per key, " + std::to_string(kFloors) +
           " behind an engine of their own, typed alike",
       [](const CountFigures& f) { return Format("%.1f us", f.echoKeyCpuUs); },
       "",
       {}},
      {"CPU per echoed key, all the programs, vs the static echo program's",
       [](const CountFigures& f) { return Format("%.2f x", f.keyCpuUs / f.echoKeyCpuUs); },
       "<= 1.15 x", [](const CountFigures& f) { return f.keyCpuUs <= 1.15 * f.echoKeyCpuUs; }},
      {"connect to first complete frame p50 (100 new callers a second)",
       ms(&CountFigures::firstFrameP50), "< 5 ms",
       [](const CountFigures& f) { return f.firstFrameP50 < 5; }},
      {"connect to first complete frame p99", ms(&CountFigures::firstFrameP99), "", {}},
      {"CPU of a whole session's program, start to sign-off",
       [](const CountFigures& f) { return Format("%.2f ms", f.sessionCpuMs); },
       "",
       {}},
      {"of which until the first frame",
       [](const CountFigures& f) { return Format("%.2f ms", f.startCpuMs); },
       "",
       {}},
      {"the engine's own CPU per connection",
       [](const CountFigures& f) { return Format("%.0f us", f.engineConnectUs); },
       "",
       {}},
      {"sessions ended with status 0 and their application intact",
       [](const CountFigures& f) {
         const std::size_t whole = std::min(f.ended.statusZero, f.ended.spool.intact);
         std::string text = Thousands(whole) + " / " + Thousands(f.callers);
         if (whole < f.callers || !f.ended.spool.strays.empty())
           text += " (status 0: " + std::to_string(f.ended.statusZero) +
                   ", intact: " + std::to_string(f.ended.spool.intact) +
                   ", strays: " + std::to_string(f.ended.spool.strays.size()) + ")";
         return text;
       },
       "all",
       [](const CountFigures& f) {
         return f.ended.statusZero == f.callers && f.ended.spool.intact == f.callers &&
                f.ended.spool.strays.empty();
       }},
  };
  // The goals are the most callers'; the smaller counts show the curve up to them.
  const CountFigures& most = counts.back();
  std::vector<std::vector<std::string>> lines(1);
  lines[0].push_back("callers");
  for (const CountFigures& c : counts) lines[0].push_back(Thousands(c.callers));
  lines[0].insert(lines[0].end(), {"goal", "ok at " + Thousands(most.callers)});
  for (const Figure& figure : figures) {
    std::vector<std::string> line = {figure.name};
    for (const CountFigures& c : counts) line.push_back(figure.text(c));
    line.push_back(figure.goal);
    line.push_back(!figure.met ? "" : figure.met(most) ? "yes" : "NO");
    lines.push_back(std::move(line));
  }
  std::printf(
      "zarnapp %s --spool DIR --baud 0 under systemd-socket-activate --accept --inetd;\n"
      "callers: %s, one epoll client; %ld cores.\n"
      "CPU per key typed back to back beside each other on pseudo-terminals (the "
      "pseudo-terminal table's):\nthe program %.1f us, the static echo program %.1f us, "
      "readline %.1f us\n\n",
      kind.option, kind.callers, ::sysconf(_SC_NPROCESSORS_ONLN), hot.programUs, hot.echoUs,
      hot.readlineUs);
  PrintTable(lines);
  std::printf("\n");
}

}  // namespace

int RunScale(const std::string& program, const std::string& echoFloor,
             const std::string& readlineFloor, const HotKeyCpu& hot) {
  const std::size_t most = MostCallers();
  if (most > kAbbreviationGlyphs.size() * kAbbreviationGlyphs.size())
    throw std::logic_error("more callers than abbreviations");
  RaiseOpenFileLimit(most);
  // A program gone is seen as its connection's end, not as a signal here.
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path dir = WorkDirectory() / "scale";
  fs::create_directories(dir / "batch");
  std::fprintf(stderr, "zarnbench: the applications of %zu callers from batch runs\n", most);
  std::vector<RunKeys> keys;
  std::vector<WrittenFile> expected;
  for (std::size_t i = 0; i < most; ++i) {
    keys.push_back(KeysOf(CallerAnswers(i)));
    expected.push_back(BatchRun(program, keys.back().all, dir / "batch"));
  }
  // Each kind's table as soon as it is measured.
  for (const CallerKind& kind : kKinds) {
    const fs::path kindDir = dir / kind.name;
    const Reference reference = Calibrate(program, kind, kindDir / "first", keys.front(), expected);
    std::vector<CountFigures> counts;
    for (const std::size_t n : kCounts)
      counts.push_back(RunCount({program, echoFloor, readlineFloor}, kind, n,
                                kindDir / std::to_string(n), reference, keys, expected));
    PrintFigures(kind, counts, hot);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace zarn
