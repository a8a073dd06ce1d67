// The bytes the renderer sends for the example run, in every profile, colour mode and charset,
// against those it sent when the fixture was made: a change to the renderer (or to how the
// drawings reach the screen) that changes one byte of what a terminal is sent shows here.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "application/Flow.h"
#include "core/Keyboard.h"
#include "core/Presenter.h"
#include "core/Renderer.h"
#include "hosts/PosixFileSystem.h"
#include "services/Ending.h"
#include "services/Machine.h"
#include "tests/support/ExampleRun.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ScriptedKeys.h"

namespace zarn {

namespace {

// FNV-1a, 64 bits: enough to tell one stream of bytes from another.
struct Digest {
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t bytes = 0;
  void add(std::string_view s) {
    for (const char c : s) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    bytes += s.size();
  }
};

constexpr const char* kProfileNames[] = {"modern", "linux", "bbs"};
constexpr const char* kColourNames[] = {"ansi16", "palette256", "truecolour"};
constexpr ColourMode kColours[] = {ColourMode::Ansi16, ColourMode::Palette256,
                                   ColourMode::TrueColour};

// A host that shows each frame to a presenter for every rendering, and for each also paints
// the whole frame anew; with `paceEvery`, the console's line runs a frame ahead every that
// many bytes, so the drawings are shown half drawn too.
class RecordingHost : public Host {
 public:
  explicit RecordingHost(long paceEvery) : paceEvery_(paceEvery) {
    for (std::size_t p = 0; p < std::size(kProfileNames); ++p)
      for (std::size_t c = 0; c < std::size(kColours); ++c)
        for (const bool utf8 : {true, false}) {
          const RenderOptions options{utf8, kColours[c], static_cast<Profile>(p)};
          renderings_.push_back({std::string(kProfileNames[p]) + " " + kColourNames[c] + " " +
                                     (utf8 ? "utf8" : "cp437"),
                                 options,
                                 std::make_unique<Presenter>(options),
                                 {},
                                 {}});
        }
  }

  void present(const TextScreen& screen, std::span<const ScrollEvent> scrolls) override {
    for (Rendering& r : renderings_) {
      r.frames.add(r.presenter->frame(screen, scrolls));
      r.repaints.add(Renderer(r.options).repaint(FrameOf(screen)));
    }
  }
  bool pacesConsole() const override { return paceEvery_ > 0; }
  bool paceConsoleByte() override { return paceEvery_ > 0 && ++consoleBytes_ % paceEvery_ == 0; }
  void bell() override {
    for (Rendering& r : renderings_) r.presenter->bell();
  }
  void writeStandardOutput(std::string_view) override {}

  // One line for each rendering and way: its name, the bytes sent and their digest.
  std::string lines(const std::string& run) const {
    std::ostringstream out;
    for (const Rendering& r : renderings_) {
      out << run << " " << r.name << " frames " << r.frames.bytes << " " << std::hex
          << r.frames.hash << std::dec << "\n";
      out << run << " " << r.name << " repaints " << r.repaints.bytes << " " << std::hex
          << r.repaints.hash << std::dec << "\n";
    }
    return out.str();
  }

 private:
  struct Rendering {
    std::string name;
    RenderOptions options;
    std::unique_ptr<Presenter> presenter;
    Digest frames;    // what the presenter sent, frame after frame
    Digest repaints;  // each frame painted whole on a terminal in any state
  };
  std::vector<Rendering> renderings_;
  long paceEvery_;
  long consoleBytes_ = 0;
};

// The whole example run, its ending included, on the recording host.
std::string RecordRun(const std::string& run, long paceEvery) {
  ScratchDirectory scratch("zarn-rendered");
  RecordingHost host(paceEvery);
  ScriptedKeys keys;
  keys.addBytes(RedirectedRun(), /*typedAhead=*/false);
  Keyboard keyboard(keys);
  Machine machine(host, keyboard, PosixFileSystem(), {});
  std::exception_ptr stop;
  try {
    RunProgramFlow(machine);
  } catch (...) {
    stop = std::current_exception();
  }
  EXPECT_EQ(FinishRun(machine, stop), 0);
  EXPECT_EQ(FileBytes("MO-ZARN.APP"), ExampleApplication());
  return host.lines(run);
}

std::map<std::string, std::string> ByName(const std::string& lines) {
  std::map<std::string, std::string> byName;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The name is everything before the count of bytes.
    const std::size_t digest = line.rfind(' ');
    const std::size_t count = line.rfind(' ', digest - 1);
    byName[line.substr(0, count)] = line.substr(count + 1);
  }
  return byName;
}

TEST(RenderedRun, SendsTheBytesItSentWhenTheFixtureWasMade) {
  const std::string got = RecordRun("instant", 0) + RecordRun("paced", 37);
  std::ifstream file(std::filesystem::path(ZARN_SOURCE_DIR) /
                     "tests/unit/core/cases/RenderedRun.digests");
  ASSERT_TRUE(file) << "no fixture; what it would hold:\n" << got;
  std::stringstream expected;
  expected << file.rdbuf();
  const auto want = ByName(expected.str());
  const auto have = ByName(got);
  ASSERT_EQ(have.size(), 2u * 18u * 2u);
  EXPECT_EQ(want.size(), have.size()) << "what the fixture would hold:\n" << got;
  for (const auto& [name, digest] : have) {
    const auto it = want.find(name);
    EXPECT_TRUE(it != want.end() && it->second == digest)
        << name << ": sent " << digest << ", the fixture has "
        << (it == want.end() ? std::string("nothing") : it->second);
  }
}

}  // namespace

}  // namespace zarn
