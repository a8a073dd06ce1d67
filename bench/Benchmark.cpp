// Measures the real zarnapp binary in a pseudo-terminal against its goals and prints one
// table. Each figure is the median over repeated runs (a key's cost: the mean of the middle half
// of its rounds, bench/Table.h); `--detail` adds what the worst frames
// were made of, and `--program` measures another build of the program. Two floor programs, a
// bare echo loop and GNU readline, are typed the same keys beside it, at the same time.
// `--scale` prints the tables of callers by the thousand on loopback telnet and WebSocket
// instead (bench/ScaleRun.h).
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BbsRun.h"
#include "bench/PtyRun.h"
#include "bench/ScaleRun.h"
#include "bench/SyscallCounter.h"
#include "bench/Table.h"
#include "bench/TerminalModel.h"
#include "presentation/KeyPrompt.h"
#include "presentation/SignOff.h"

namespace zarn {

namespace {

using namespace std::chrono_literals;
using Clock = PtyRun::Clock;

constexpr int kRuns = 3;
constexpr int kStarts = 20;
constexpr auto kKeyWait = 5s;
constexpr double kDefaultBaud = 14400;
constexpr int kLatencyKeys = 1000;
// The renderer presents at most once a frame: a drawing done within one is instant.
constexpr double kFrameMs = 16;
const std::vector<std::string> kInstant = {"--baud", "0"};
// The benchmark's terminal says 256 colours, so that is the program's own choice there; the
// 16 ANSI colours take the shortest renditions.
constexpr std::string_view kColours16 = "16";
constexpr std::string_view kColours256 = "256";

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 0x1B) {
      out += "\\e";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// The answers in the order asked: handle, ac, abbreviation, position, years drawing, past and
// current affiliations, release monthly, pieces per month, the three reasons.
using Answers = std::vector<std::string>;

Answers TypicalAnswers() {
  return {"moth",
          "1",
          "mo",
          "ans",
          "3",
          "none",
          "none",
          "y",
          "2",
          "i like the art",
          "i draw every day",
          "i want to learn"};
}

// Long text answers, so the echo also wraps at column 80 and scrolls the text window: the eight
// text answers carry kLatencyKeys letters between them.
Answers LongAnswers() {
  static constexpr std::string_view kWords[] = {"the",  "quick", "brown", "fox", "jumps",
                                                "over", "lazy",  "dogs",  "and", "draws"};
  constexpr int kTextAnswers = 8;
  int word = 0;
  const auto text = [&] {
    std::string out;
    for (int letters = 0; letters < kLatencyKeys / kTextAnswers;) {
      std::string_view next = kWords[word++ % std::size(kWords)];
      next = next.substr(0, static_cast<std::size_t>(kLatencyKeys / kTextAnswers - letters));
      if (!out.empty()) out += ' ';
      out += next;
      letters += static_cast<int>(next.size());
    }
    return out;
  };
  return {text(), "1", "mo", text(), "3", text(), text(), text(), "2", text(), text(), text()};
}

// The long answers typed with mistakes: every 7th letter is first a wrong one, erased with a
// backspace, so that erasing is echoed too (also across the wrap at column 80). The answers
// given are the long ones.
Answers LongAnswersWithErasures() {
  Answers answers = LongAnswers();
  for (std::string& answer : answers) {
    if (answer.size() < 7) continue;
    std::string typed;
    for (std::size_t i = 0; i < answer.size(); ++i) {
      if (i % 7 == 6) typed += "x\x7f";
      typed += answer[i];
    }
    answer = typed;
  }
  return answers;
}

struct FrameRecord {
  std::string bytes;
  std::size_t bound = 0;
};

// One run of the program, driven a key at a time: every frame it presents is recorded with its
// lower bound, and its memory is sampled whenever it waits. At --baud 0 the program presents
// exactly once (one write) before it waits for a key, so the bytes from one key to the next
// wait are one frame.
class Session {
 public:
  Session(const std::string& program, const std::vector<std::string>& args) : run_(program, args) {}

  PtyRun& run() { return run_; }
  const std::vector<FrameRecord>& frames() const { return frames_; }
  long peakKib() const { return peakKib_; }

  // Waits for the frame that follows offset `since` and records it.
  const FrameRecord& settle(std::size_t since, std::string_view what) {
    if (!run_.waitIdle(since)) throw std::runtime_error("no frame after " + std::string(what));
    const std::string_view bytes = std::string_view(run_.output()).substr(since);
    model_.feed(bytes);
    const Snapshot next = model_.snapshot();
    frames_.push_back({std::string(bytes), LowerBound(shown_, next)});
    shown_ = next;
    if (!run_.ended()) peakKib_ = std::max(peakKib_, run_.peakResidentKib());
    return frames_.back();
  }

  // Types one key and waits for its frame.
  const FrameRecord& press(std::string_view key, std::string_view what) {
    const std::size_t mark = run_.output().size();
    run_.type(key);
    return settle(mark, what);
  }

  void expectCleanEnd() {
    if (!run_.waitExit()) throw std::runtime_error("the program did not end");
    if (run_.exitStatus() != 0) {
      throw std::runtime_error("the program ended with status " +
                               std::to_string(run_.exitStatus()));
    }
  }

 private:
  PtyRun run_;
  TerminalModel model_;
  Snapshot shown_{};
  std::vector<FrameRecord> frames_;
  long peakKib_ = 0;
};

struct EchoedKey {
  char key;
  std::size_t bytes;
  std::string frame;
};

// A whole run at --baud 0 typed a key at a time. With `echo` set, the latency of every letter
// and the bytes of every echoed key are taken.
struct RunResult {
  double keyWaitCpuPercent = -1;  // only when asked for
  double signOffMs = 0;
  std::size_t bytes = 0;
  std::size_t bound = 0;
  long peakKib = 0;
  std::vector<double> latenciesMs;
  std::vector<EchoedKey> echoed;
  std::vector<FrameRecord> frames;
};

RunResult WholeRun(const std::string& program, std::string_view colours, const Answers& answers,
                   bool measureKeyWait, bool echo) {
  std::vector<std::string> args = kInstant;
  args.insert(args.end(), {"--color", std::string(colours)});
  Session s(program, args);
  RunResult result;
  s.settle(0, "start");

  if (measureKeyWait) {
    const auto cpu = s.run().cpuTime();
    std::this_thread::sleep_for(kKeyWait);
    const auto used = s.run().cpuTime() - cpu;
    result.keyWaitCpuPercent = 100.0 * std::chrono::duration<double>(used).count() /
                               std::chrono::duration<double>(kKeyWait).count();
  }

  s.press(" ", "the first key wait");
  for (const std::string& answer : answers) {
    for (const char key : answer) {
      const std::size_t mark = s.run().output().size();
      const Clock::time_point typed = s.run().type(std::string_view(&key, 1));
      if (echo && key != ' ' && key != '\x7f') {
        const auto arrived = s.run().waitGlyph(mark, key);
        if (!arrived) throw std::runtime_error(std::string("no echo of ") + key);
        result.latenciesMs.push_back(Milliseconds(*arrived - typed));
      }
      const FrameRecord& frame = s.settle(mark, "a typed key");
      if (echo) result.echoed.push_back({key, frame.bytes.size(), frame.bytes});
    }
    s.press("\r", "an answer");
  }
  s.press(" ", "the second key wait");
  // The key that ends the third key wait starts the sign-off.
  const std::size_t mark = s.run().output().size();
  const Clock::time_point typed = s.run().type(" ");
  s.settle(mark, "the sign-off");
  s.expectCleanEnd();
  result.signOffMs = Milliseconds(s.run().chunks().back().at - typed);

  result.bytes = s.run().output().size();
  for (const FrameRecord& f : s.frames()) result.bound += f.bound;
  result.peakKib = s.peakKib();
  result.frames = s.frames();
  return result;
}

// From the child's exec to the read that completes the first frame, the one shown when the
// program first waits for input. For zarnapp at --baud 0 that is the whole title with the key
// banner.
double ExecToFirstFrameMs(const std::string& program, const std::vector<std::string>& args) {
  PtyRun run(program, args);
  if (!run.waitIdle(0)) throw std::runtime_error("no first frame from " + program);
  const double ms = Milliseconds(run.chunks().back().at - run.execAt());
  run.terminate();
  return ms;
}

// A program measured beside others: how it is started, and the keys that bring it from its
// first frame to where it reads lines.
struct Contender {
  std::string program;
  std::vector<std::string> args;
  std::string prelude;
};

// One contender's echoed keys in one round.
struct KeyCost {
  double cpuUs = 0;                // per echoed key
  std::optional<double> syscalls;  // per echoed key, where they can be counted
  std::string whyNoSyscalls;
};

// This process on the one CPU it runs on now, and with it every process it starts, until the
// end of the scope.
class OneCpu {
 public:
  OneCpu() {
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0)
      throw std::runtime_error(std::string("sched_getaffinity: ") + std::strerror(errno));
    const int cpu = ::sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0) CPU_SET(cpu, &one);
    if (cpu < 0 || ::sched_setaffinity(0, sizeof one, &one) != 0)
      throw std::runtime_error(std::string("sched_setaffinity: ") + std::strerror(errno));
  }
  ~OneCpu() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t saved_;
};

// [round][contender]
using KeyCostRounds = std::vector<std::vector<KeyCost>>;

// The contenders started at once, each on a pseudo-terminal of its own; once each waits with
// its first frame, its prelude brings it to where it reads lines. Then every key of the answers
// is typed to each in turn, with Enter after each answer: a contender's key once the one before
// has taken its own key and waits again. With `apart` set, each contender gets a key every
// `apart`, the others' keys spread evenly in between, so that each key wakes a process that
// slept. The CPU time (the process's own clock) and the system calls from each key typed to
// the contender waiting again are summed over the echoed keys; Enter is typed the same way but
// not counted. Each round starts the contenders afresh, so every figure of a round comes from
// the same seconds of the machine, and on the same CPU: the one this process is on as the round
// starts, it and the contenders alike. Left to the scheduler, each would sit on a CPU of its
// own, as busy as the machine's other work made it, which differs more between two CPUs than
// between two rounds.
KeyCostRounds MeasureKeyCosts(const std::vector<Contender>& contenders, const Answers& answers,
                              int rounds, std::chrono::milliseconds apart = {}) {
  std::vector<std::pair<char, bool>> keys;  // each key, and whether it is counted
  for (const std::string& answer : answers) {
    for (const char key : answer) keys.emplace_back(key, true);
    keys.emplace_back('\r', false);
  }
  KeyCostRounds costs;
  for (int round = 0; round < rounds; ++round) {
    const OneCpu cpuOfTheRound;
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const Contender& c : contenders)
      runs.push_back(std::make_unique<PtyRun>(c.program, c.args));
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      PtyRun& run = *runs[i];
      const std::string& program = contenders[i].program;
      if (!run.waitIdle(0)) throw std::runtime_error("no first frame from " + program);
      for (const char key : contenders[i].prelude) {
        const std::size_t mark = run.output().size();
        run.type(std::string_view(&key, 1));
        if (!run.waitIdle(mark)) throw std::runtime_error("no answer to the prelude of " + program);
      }
    }
    std::vector<std::unique_ptr<SyscallCounter>> counters;
    for (const auto& run : runs) counters.push_back(std::make_unique<SyscallCounter>(run->pid()));
    std::vector<std::chrono::nanoseconds> cpu(contenders.size());
    std::vector<long long> calls(contenders.size());
    int counted = 0;
    const auto slot = std::chrono::nanoseconds(apart) / contenders.size();
    const Clock::time_point start = Clock::now();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto [key, count] = keys[k];
      for (std::size_t i = 0; i < contenders.size(); ++i) {
        if (apart > std::chrono::milliseconds::zero())
          std::this_thread::sleep_until(start + k * std::chrono::nanoseconds(apart) + i * slot);
        PtyRun& run = *runs[i];
        const std::size_t mark = run.output().size();
        const auto cpuBefore = run.cpuTime();
        const auto callsBefore = counters[i]->count();
        run.type(std::string_view(&key, 1));
        if (!run.waitIdle(mark)) throw std::runtime_error("no echo from " + contenders[i].program);
        if (!count) continue;
        cpu[i] += run.cpuTime() - cpuBefore;
        if (const auto callsAfter = counters[i]->count(); callsAfter && callsBefore)
          calls[i] += *callsAfter - *callsBefore;
      }
      counted += count ? 1 : 0;
    }
    std::vector<KeyCost>& figures = costs.emplace_back(contenders.size());
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      runs[i]->terminate();
      figures[i].cpuUs = std::chrono::duration<double, std::micro>(cpu[i]).count() / counted;
      if (counters[i]->count()) {
        figures[i].syscalls = static_cast<double>(calls[i]) / counted;
      } else {
        figures[i].whyNoSyscalls = counters[i]->failure();
      }
    }
  }
  return costs;
}

// The bytes the console device takes for a drawing: each line and its CR LF.
template <typename Lines>
std::size_t ConsoleBytes(const Lines& lines) {
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size() + 2;
  return bytes;
}

// A run at the default rate with `ahead` typed at once; once the program waits for more, the
// key `last` is typed and timed until the program's last byte before it waits again or ends.
double PacedMs(const std::string& program, const std::string& ahead, std::string_view last) {
  PtyRun run(program, {});
  if (!run.waitOutput(0)) throw std::runtime_error("no output at the default rate");
  std::size_t mark = run.output().size();
  run.type(ahead);
  if (!run.waitIdle(mark)) throw std::runtime_error("no key wait at the default rate");
  mark = run.output().size();
  const Clock::time_point typed = run.type(last);
  if (!run.waitIdle(mark)) throw std::runtime_error("no end of the paced drawing");
  if (run.ended() && run.exitStatus() != 0) {
    throw std::runtime_error("the paced run ended with status " + std::to_string(run.exitStatus()));
  }
  return Milliseconds(run.chunks().back().at - typed);
}

// The key banner alone: every answer typed ahead but the last Enter, which is then timed to
// the second banner (the empty line before it is direct output, which costs no time).
double PacedBannerMs(const std::string& program) {
  std::string keys = " ";
  for (const std::string& answer : TypicalAnswers()) keys += answer + "\r";
  keys.pop_back();
  return PacedMs(program, keys, "\r");
}

// Everything up to the third key wait typed ahead; then the last key, timed until the
// program's last byte.
double PacedSignOffMs(const std::string& program) {
  std::string keys = " ";
  for (const std::string& answer : TypicalAnswers()) keys += answer + "\r";
  keys += " ";
  return PacedMs(program, keys, " ");
}

struct Row {
  std::string figure, measured, goal;
  bool ok;
};

// Everything the program wrote, setting up and giving back the terminal included, against the
// sum of the frames' lower bounds (LowerBound), which count no renditions.
// The same run to a BBS terminal over telnet against the local one in 16 colours.
Row BbsRunRow(double bbsBytes, const std::vector<RunResult>& local) {
  std::vector<double> bytes;
  for (const RunResult& r : local) bytes.push_back(static_cast<double>(r.bytes));
  const double ratio = bbsBytes / Median(bytes);
  return {"whole run to a BBS terminal over telnet / the --color 16 run",
          Format("%.2f x", ratio) + Format(" (%.0f", bbsBytes) +
              Format(" / %.0f bytes)", Median(bytes)),
          "<= 1.3 x", ratio <= 1.3};
}

Row WholeRunRow(std::string figure, const std::vector<RunResult>& runs) {
  std::vector<double> ratios, bytes, bounds;
  for (const RunResult& r : runs) {
    ratios.push_back(static_cast<double>(r.bytes) / static_cast<double>(r.bound));
    bytes.push_back(static_cast<double>(r.bytes));
    bounds.push_back(static_cast<double>(r.bound));
  }
  const double ratio = Median(ratios);
  return {std::move(figure),
          Format("%.2f x", ratio) + Format(" (%.0f", Median(bytes)) +
              Format(" / %.0f bytes)", Median(bounds)),
          "<= 1.3 x", ratio <= 1.3};
}

// A drawing at the default rate against its console bytes at 10 bits a byte.
Row PacedRow(const std::string& drawing, const std::vector<double>& runs, std::size_t bytes) {
  const double expectedMs = static_cast<double>(bytes) * 10 / kDefaultBaud * 1000;
  const double measuredMs = Median(runs);
  const double deviation = 100 * (measuredMs - expectedMs) / expectedMs;
  return {drawing + " at the default rate vs " + std::to_string(bytes) + " bytes x 10 / 14,400 s",
          Format("%.1f ms", measuredMs) + Format(" vs %.1f ms", expectedMs) +
              Format(" (%+.1f %%)", deviation),
          "within 2 %", std::abs(deviation) <= 2};
}

void PrintRows(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> lines = {{"figure", "measured", "goal", "ok"}};
  for (const Row& r : rows) lines.push_back({r.figure, r.measured, r.goal, r.ok ? "yes" : "NO"});
  PrintTable(lines);
}

void PrintDetail(const std::vector<RunResult>& typical, const std::vector<RunResult>& long_) {
  const RunResult& run = typical.front();
  std::printf("\nwhole run (typical answers): %zu bytes, lower bound %zu, %zu frames\n", run.bytes,
              run.bound, run.frames.size());
  std::vector<std::size_t> order(run.frames.size());
  std::iota(order.begin(), order.end(), 0);
  const auto excess = [&](std::size_t i) {
    return static_cast<long>(run.frames[i].bytes.size()) - static_cast<long>(run.frames[i].bound);
  };
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return excess(a) > excess(b); });
  for (std::size_t i = 0; i < std::min<std::size_t>(order.size(), 6); ++i) {
    const FrameRecord& f = run.frames[order[i]];
    std::printf("  frame %zu: %zu bytes, bound %zu: %s\n", order[i], f.bytes.size(), f.bound,
                Escaped(std::string_view(f.bytes).substr(0, 240)).c_str());
  }
  const RunResult& echo = long_.front();
  std::vector<EchoedKey> keys = echo.echoed;
  std::sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.bytes > b.bytes; });
  std::printf("\nechoed keys: %zu; the largest frames:\n", keys.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(keys.size(), 6); ++i) {
    std::printf("  '%c': %zu bytes: %s\n", keys[i].key, keys[i].bytes,
                Escaped(std::string_view(keys[i].frame).substr(0, 240)).c_str());
  }
  std::size_t over = 0;
  for (const EchoedKey& k : keys) over += k.bytes > 1 ? 1 : 0;
  std::printf("  %zu of %zu echoed keys took more than 1 byte\n", over, keys.size());
}

// The floors, started beside the program and typed alike.
const std::string kEchoFloor = ECHO_FLOOR_BINARY;
const std::string kReadlineFloor = READLINE_FLOOR_BINARY;

// The contenders of the key-cost rows, in the order of KeyCostContenders.
enum ContenderIndex : std::size_t { kProgram, kEcho, kReadline };

std::vector<Contender> KeyCostContenders(const std::string& program) {
  return {{program, kInstant, " "}, {kEchoFloor, {}, ""}, {kReadlineFloor, {}, ""}};
}

// Rounds of the long answers typed back to back, and of the first answers typed at a person's
// pace: keys 20 ms apart, so that each wakes a process that slept. Typed so, a round's processes
// cost more or less as they happen to be laid out, up to a third either way: that is most of
// the spread, hence many short rounds.
constexpr int kKeyRounds = 7;
constexpr int kApartRounds = 30;
constexpr std::chrono::milliseconds kKeysApart{20};

// The typical answers' first six, 14 keys.
Answers FirstAnswers() {
  Answers answers = TypicalAnswers();
  answers.resize(6);
  return answers;
}

KeyCostRounds KeysBackToBack(const std::string& program) {
  return MeasureKeyCosts(KeyCostContenders(program), LongAnswers(), kKeyRounds);
}

// What the key-cost rows make of a figure of each round: the mean of their middle half, which a
// round gone astray does not move and which moves smoothly as the rounds do.
double AcrossRounds(const KeyCostRounds& rounds,
                    const std::function<double(const std::vector<KeyCost>&)>& figure) {
  std::vector<double> values;
  for (const std::vector<KeyCost>& round : rounds) values.push_back(figure(round));
  return InterquartileMean(values);
}

// A contender's CPU per echoed key in a round, and its system calls (where they were counted).
std::function<double(const std::vector<KeyCost>&)> CpuOf(std::size_t who) {
  return [who](const std::vector<KeyCost>& round) { return round[who].cpuUs; };
}
std::function<double(const std::vector<KeyCost>&)> CallsOf(std::size_t who) {
  return [who](const std::vector<KeyCost>& round) { return *round[who].syscalls; };
}

// The program's CPU per echoed key against a floor's beside it, each across the rounds. The
// ratio is each round's own ratio across the rounds (not the ratio of the two figures shown), so
// that what the machine did in a round, which both paid, cancels within it.
Row KeyCostRow(const std::string& figure, const KeyCostRounds& rounds, std::size_t floor,
               double goal) {
  const double ratio = AcrossRounds(rounds, [floor](const std::vector<KeyCost>& round) {
    return round[kProgram].cpuUs / round[floor].cpuUs;
  });
  return {"CPU per echoed key vs " + figure + " (" + std::to_string(rounds.size()) + " rounds)",
          Format("%.1f us", AcrossRounds(rounds, CpuOf(kProgram))) +
              Format(" vs %.1f us", AcrossRounds(rounds, CpuOf(floor))) +
              Format(" (%.2f x)", ratio),
          Format("<= %g x", goal), ratio <= goal};
}

// The program's system calls per echoed key against the echo program's, typed beside it.
Row SyscallRow(const KeyCostRounds& rounds) {
  const std::string goal = "<= the echo program's";
  for (const std::vector<KeyCost>& round : rounds) {
    for (const std::size_t who : {kProgram, kEcho}) {
      if (!round[who].syscalls)
        return {"system calls per echoed key", "not counted: " + round[who].whyNoSyscalls, goal,
                false};
    }
  }
  const double calls = AcrossRounds(rounds, CallsOf(kProgram));
  const double echoCalls = AcrossRounds(rounds, CallsOf(kEcho));
  return {"system calls per echoed key vs the echo program",
          Format("%.2f", calls) + Format(" vs %.2f", echoCalls), goal, calls <= echoCalls};
}

int Run(const std::string& program, bool detail) {
  std::vector<double> starts, echoStarts, readlineStarts;
  for (int i = 0; i < kStarts; ++i) {
    starts.push_back(ExecToFirstFrameMs(program, kInstant));
    echoStarts.push_back(ExecToFirstFrameMs(kEchoFloor, {}));
    readlineStarts.push_back(ExecToFirstFrameMs(kReadlineFloor, {}));
  }
  const KeyCostRounds backToBack = KeysBackToBack(program);
  const KeyCostRounds apart =
      MeasureKeyCosts(KeyCostContenders(program), FirstAnswers(), kApartRounds, kKeysApart);

  std::vector<RunResult> typical, typical256, long_;
  for (int i = 0; i < kRuns; ++i) {
    typical.push_back(WholeRun(program, kColours16, TypicalAnswers(), true, false));
    typical256.push_back(WholeRun(program, kColours256, TypicalAnswers(), false, false));
    long_.push_back(WholeRun(program, kColours256, LongAnswersWithErasures(), false, true));
  }
  std::vector<double> bbsBytes;
  for (int i = 0; i < kRuns; ++i)
    bbsBytes.push_back(static_cast<double>(BbsWireBytes(program, TypicalAnswers())));
  std::vector<double> pacedBanner, pacedSignOff;
  for (int i = 0; i < kRuns; ++i) {
    pacedBanner.push_back(PacedBannerMs(program));
    pacedSignOff.push_back(PacedSignOffMs(program));
  }

  const auto median = [](const std::vector<RunResult>& runs, auto field) {
    std::vector<double> values;
    for (const RunResult& r : runs) values.push_back(field(r));
    return Median(values);
  };
  const double cpu = median(typical, [](const RunResult& r) { return r.keyWaitCpuPercent; });
  const double p50 =
      median(long_, [](const RunResult& r) { return Percentile(r.latenciesMs, 50); });
  const double p99 =
      median(long_, [](const RunResult& r) { return Percentile(r.latenciesMs, 99); });
  const auto echoBytes = [](const RunResult& r) {
    std::vector<double> b;
    for (const EchoedKey& k : r.echoed) b.push_back(static_cast<double>(k.bytes));
    return b;
  };
  const double bytesMedian =
      median(long_, [&](const RunResult& r) { return Median(echoBytes(r)); });
  const double bytesMax = median(long_, [&](const RunResult& r) {
    const auto b = echoBytes(r);
    return *std::max_element(b.begin(), b.end());
  });
  std::vector<RunResult> all = typical;
  all.insert(all.end(), typical256.begin(), typical256.end());
  all.insert(all.end(), long_.begin(), long_.end());
  const double peakMb =
      median(all, [](const RunResult& r) { return static_cast<double>(r.peakKib) * 1024 / 1e6; });
  const double firstFrame = Percentile(starts, 50);
  const double echoFirstFrame = Percentile(echoStarts, 50);
  const double readlineFirstFrame = Percentile(readlineStarts, 50);
  const double instantMs = median(typical, [](const RunResult& r) { return r.signOffMs; });

  const std::size_t keys = long_.front().latenciesMs.size();
  const std::vector<Row> rows = {
      {"CPU during a 5 s key wait", Format("%.3f %%", cpu), "< 0.5 %", cpu < 0.5},
      {"key echo latency p50 (" + std::to_string(keys) + " keys)", Format("%.3f ms", p50),
       "< 0.5 ms", p50 < 0.5},
      {"key echo latency p99 (" + std::to_string(keys) + " keys)", Format("%.3f ms", p99), "< 2 ms",
       p99 < 2},
      {"bytes per echoed key, median", Format("%.0f", bytesMedian), "1", bytesMedian <= 1},
      {"bytes per echoed key, max", Format("%.0f", bytesMax), "<= 12", bytesMax <= 12},
      WholeRunRow("whole run at --baud 0 --color 16 / lower bound", typical),
      WholeRunRow("whole run at --baud 0 --color 256 / lower bound", typical256),
      BbsRunRow(Median(bbsBytes), typical),
      KeyCostRow("readline beside it", backToBack, kReadline, 1),
      KeyCostRow("the static echo program beside it", backToBack, kEcho, 1.15),
      KeyCostRow("the static echo program, keys 20 ms apart", apart, kEcho, 1.15),
      SyscallRow(backToBack),
      {"exec to first complete frame p50 (" + std::to_string(kStarts) +
           " starts) vs the static echo program",
       Format("%.2f ms", firstFrame) + Format(" vs %.2f ms", echoFirstFrame) +
           Format(" (%.2f x); readline", firstFrame / echoFirstFrame) +
           Format(" %.2f ms", readlineFirstFrame),
       "<= 1.15 x and < 3 ms", firstFrame <= 1.15 * echoFirstFrame && firstFrame < 3},
      {"peak resident memory", Format("%.2f MB", peakMb), "< 6 MB", peakMb < 6},
      PacedRow("key banner", pacedBanner, ConsoleBytes(KeyBannerLines())),
      PacedRow("sign-off", pacedSignOff, ConsoleBytes(SignOffLines())),
      {"sign-off at --baud 0", Format("%.2f ms", instantMs), "instant (< one 16 ms frame)",
       instantMs < kFrameMs},
  };
  PrintRows(rows);
  if (detail) PrintDetail(typical, long_);
  return 0;
}

}  // namespace

}  // namespace zarn

int main(int argc, char** argv) {
  using namespace zarn;
  std::string program = ZARNAPP_BINARY;
  bool detail = false;
  bool scale = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--detail") {
      detail = true;
    } else if (arg == "--scale") {
      scale = true;
    } else if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zarnbench [--detail | --scale] [--program PATH]\n");
      return 2;
    }
  }
  try {
    if (scale) {
      const KeyCostRounds hot = KeysBackToBack(program);
      return RunScale(program, kEchoFloor, kReadlineFloor,
                      {AcrossRounds(hot, CpuOf(kProgram)), AcrossRounds(hot, CpuOf(kEcho)),
                       AcrossRounds(hot, CpuOf(kReadline))});
    }
    return Run(program, detail);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarnbench: %s\n", e.what());
    return 1;
  }
}
