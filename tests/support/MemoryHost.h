#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Host.h"
#include "platform/Keyboard.h"
#include "services/Machine.h"

// A host that shows nothing: it counts bells and collects redirected standard output.
class MemoryHost : public Host {
 public:
  void present(const TextScreen&, std::span<const ScrollEvent>) override { ++presents; }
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

// Keys from a script. fetch(block = false) delivers only keys marked as already typed;
// every key is delivered by a blocking fetch. When the script runs out the input has ended.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::vector<Key> keys, bool allTypedAhead = true);
  // Append keys; typedAhead means they are already waiting when the program looks.
  void add(const std::vector<Key>& keys, bool typedAhead = true);
  // Bytes as Char keys.
  void addBytes(std::string_view bytes, bool typedAhead = true);
  bool fetch(std::vector<Key>& out, bool block) override;
  std::size_t remaining() const { return keys_.size(); }

 private:
  struct Entry {
    Key key;
    bool typedAhead;
  };
  std::deque<Entry> keys_;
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
