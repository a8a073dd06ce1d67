// Measures the real zarnapp binary in a pseudo-terminal against its goals and prints one
// table. Each figure is the median over repeated runs; `--detail` adds what the worst frames
// were made of, and `--program` measures another build of the program. Two floor programs run
// in the same way beside it: a bare echo loop and GNU readline. `--scale` prints the tables
// of callers by the thousand on loopback telnet and WebSocket instead (bench/ScaleRun.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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

struct KeyCost {
  double cpuUs = 0;                // per echoed key
  std::optional<double> syscalls;  // per echoed key, where they can be counted
  std::string whyNoSyscalls;
};

// Starts the program; once it waits with its first frame, the `prelude` keys bring it to where
// it reads lines. Then every key of the answers is typed and waited for in turn, with Enter
// after each answer. The CPU time and the system calls from each key typed to the program
// waiting again are summed over the echoed keys; Enter is typed the same way but not counted.
KeyCost MeasureKeyCost(const std::string& program, const std::vector<std::string>& args,
                       std::string_view prelude, const Answers& answers,
                       std::chrono::milliseconds apart = {}) {
  PtyRun run(program, args);
  if (!run.waitIdle(0)) throw std::runtime_error("no first frame from " + program);
  for (const char key : prelude) {
    const std::size_t mark = run.output().size();
    run.type(std::string_view(&key, 1));
    if (!run.waitIdle(mark)) throw std::runtime_error("no answer to the prelude of " + program);
  }
  const SyscallCounter counter(run.pid());
  std::chrono::nanoseconds cpu{};
  long long calls = 0;
  int keys = 0;
  const auto press = [&](char key, bool counted) {
    // A pause before the key lets the process sleep as it does between a person's keys.
    if (apart > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(apart);
    const std::size_t mark = run.output().size();
    const auto cpuBefore = run.cpuTime();
    const auto callsBefore = counter.count();
    run.type(std::string_view(&key, 1));
    if (!run.waitIdle(mark)) throw std::runtime_error("no echo from " + program);
    if (!counted) return;
    cpu += run.cpuTime() - cpuBefore;
    if (const auto callsAfter = counter.count(); callsAfter && callsBefore) {
      calls += *callsAfter - *callsBefore;
    }
    ++keys;
  };
  for (const std::string& answer : answers) {
    for (const char key : answer) press(key, true);
    press('\r', false);
  }
  run.terminate();
  KeyCost cost;
  cost.cpuUs = std::chrono::duration<double, std::micro>(cpu).count() / keys;
  if (counter.count()) {
    cost.syscalls = static_cast<double>(calls) / keys;
  } else {
    cost.whyNoSyscalls = counter.failure();
  }
  return cost;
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

// The floors, each measured like zarnapp.
const std::string kEchoFloor = ECHO_FLOOR_BINARY;
const std::string kReadlineFloor = READLINE_FLOOR_BINARY;

Row KeyCostRow(std::string floor, double ours, double theirs, double goal) {
  const double ratio = ours / theirs;
  return {"CPU per echoed key vs " + std::move(floor),
          Format("%.1f us", ours) + Format(" vs %.1f us", theirs) + Format(" (%.2f x)", ratio),
          Format("<= %g x", goal), ratio <= goal};
}

// Keys a person types: 20 ms apart, so that each wakes a process that slept.
constexpr std::chrono::milliseconds kKeysApart{20};

// Readline's CPU per key, measured as in the table.
double ReadlineKeyCpuUs() {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(MeasureKeyCost(kReadlineFloor, {}, "", LongAnswers()).cpuUs);
  return Median(runs);
}

int Run(const std::string& program, bool detail) {
  std::vector<double> starts, echoStarts, readlineStarts;
  for (int i = 0; i < kStarts; ++i) {
    starts.push_back(ExecToFirstFrameMs(program, kInstant));
    echoStarts.push_back(ExecToFirstFrameMs(kEchoFloor, {}));
    readlineStarts.push_back(ExecToFirstFrameMs(kReadlineFloor, {}));
  }
  std::vector<KeyCost> costs, echoCosts, readlineCosts, apartCosts, echoApartCosts;
  for (int i = 0; i < kRuns; ++i) {
    costs.push_back(MeasureKeyCost(program, kInstant, " ", LongAnswers()));
    echoCosts.push_back(MeasureKeyCost(kEchoFloor, {}, "", LongAnswers()));
    apartCosts.push_back(MeasureKeyCost(program, kInstant, " ", TypicalAnswers(), kKeysApart));
    echoApartCosts.push_back(MeasureKeyCost(kEchoFloor, {}, "", TypicalAnswers(), kKeysApart));
    readlineCosts.push_back(MeasureKeyCost(kReadlineFloor, {}, "", LongAnswers()));
  }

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
  const auto medianCpu = [](const std::vector<KeyCost>& runs) {
    std::vector<double> values;
    for (const KeyCost& c : runs) values.push_back(c.cpuUs);
    return Median(values);
  };
  const double keyCpu = medianCpu(costs);
  const double echoKeyCpu = medianCpu(echoCosts);
  const double readlineKeyCpu = medianCpu(readlineCosts);
  const double apartKeyCpu = medianCpu(apartCosts);
  const double echoApartKeyCpu = medianCpu(echoApartCosts);
  const auto medianCalls = [](const std::vector<KeyCost>& runs) -> std::optional<double> {
    std::vector<double> values;
    for (const KeyCost& c : runs) {
      if (!c.syscalls) return std::nullopt;
      values.push_back(*c.syscalls);
    }
    return Median(values);
  };
  const std::optional<double> keyCalls = medianCalls(costs);
  const std::optional<double> echoKeyCalls = medianCalls(echoCosts);
  const Row callsRow = keyCalls && echoKeyCalls
                           ? Row{"system calls per echoed key vs the echo program",
                                 Format("%.2f", *keyCalls) + Format(" vs %.2f", *echoKeyCalls),
                                 "<= 3", *keyCalls <= 3}
                           : Row{"system calls per echoed key",
                                 "not counted: " + costs.front().whyNoSyscalls, "<= 3", false};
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
      KeyCostRow("readline", keyCpu, readlineKeyCpu, 1),
      KeyCostRow("the static echo program", keyCpu, echoKeyCpu, 1.15),
      KeyCostRow("the static echo program, keys 20 ms apart", apartKeyCpu, echoApartKeyCpu, 1.15),
      callsRow,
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
    if (scale) return RunScale(program, kReadlineFloor, ReadlineKeyCpuUs());
    return Run(program, detail);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarnbench: %s\n", e.what());
    return 1;
  }
}
