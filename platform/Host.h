#pragma once
#include <string_view>

// What the program needs of the world around the emulated screen: showing the screen,
// the console's pacing, the bell and redirected standard output. HostTerminal is the real
// one; tests use an in-memory one.
class Host {
 public:
  virtual ~Host() = default;
  // Bring the display up to date with the screen now (before waiting for a key, at the end).
  virtual void present() = 0;
  // One byte has reached the console device: charge its emulated time.
  virtual void paceConsoleByte() = 0;
  virtual void bell() = 0;
  // Bytes for standard output when it is redirected (not the console).
  virtual void writeStandardOutput(std::string_view bytes) = 0;
};
