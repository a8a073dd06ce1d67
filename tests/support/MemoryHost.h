#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileSystem.h"
#include "core/Host.h"
#include "core/Keyboard.h"
#include "services/Machine.h"
#include "tests/support/ScriptedKeys.h"

namespace zarn {

// A host that shows nothing: it counts bells and collects redirected standard output.
class MemoryHost : public Host {
 public:
  void present(const TextScreen&, std::span<const ScrollEvent>) override { ++presents; }
  // Paced, so that every console byte is counted.
  bool pacesConsole() const override { return true; }
  bool paceConsoleByte() override {
    ++consoleBytes;
    return false;
  }
  void bell() override { ++bells; }
  void writeStandardOutput(std::string_view bytes) override { standardOutput += bytes; }

  int presents = 0;
  long consoleBytes = 0;
  int bells = 0;
  std::string standardOutput;
};

// A file system for machines that must not reach one: every call throws std::logic_error,
// which no ending of the program catches, so a test that gets there fails.
FileSystem& NoFileSystem();

// A machine over a MemoryHost and a script, with standard streams on the console. It reaches
// no file system unless it is given one (PosixFileSystem() for the real one).
struct MemoryMachine {
  explicit MemoryMachine(StandardStreams streams = {}, FileSystem& fs = NoFileSystem());
  MemoryHost host;
  ScriptedKeys keys;
  Keyboard keyboard{keys};
  Machine machine;

  // The text of a screen row (glyph bytes, trailing blanks kept).
  std::string row(int r) const;
};

}  // namespace zarn
