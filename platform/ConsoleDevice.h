#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/TextScreen.h"

// The console device "CON": interprets the bytes written to it and draws on the screen at the
// screen cursor, with the console's own current attribute. Eager wrap after column 80,
// scrolling of the whole screen at row 25, the ANSI cursor moves and renditions it knows;
// every other sequence is consumed and ignored.
class ConsoleDevice {
 public:
  explicit ConsoleDevice(TextScreen& screen) : screen_(screen) {}

  void feed(std::uint8_t byte);
  void feed(std::string_view bytes);

  // The current attribute (a VGA attribute byte, see TextScreen.h); 0x07 at start.
  std::uint8_t attribute() const { return attr_; }

 private:
  TextScreen& screen_;
  std::uint8_t attr_ = 0x07;
  // Escape-sequence parser state.
  enum class State : std::uint8_t { Ground, Escape, Csi } state_ = State::Ground;
  std::string params_;
};
