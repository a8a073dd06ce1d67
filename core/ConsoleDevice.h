#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/TextScreen.h"

namespace zarn {

// The console device "CON": interprets the bytes written to it and draws on the screen at the
// screen cursor, with the console's own current attribute. Eager wrap after column 80,
// scrolling of the whole screen at row 25, the ANSI cursor moves and renditions it knows;
// every other sequence is consumed and ignored. A sequence cut off at the end of one feed
// continues with the next.
class ConsoleDevice {
 public:
  explicit ConsoleDevice(TextScreen& screen) : screen_(screen) {}

  void feed(std::uint8_t byte);
  void feed(std::string_view bytes);

  // What feeding a drawing leaves behind when it starts where atStart() holds, found
  // beforehand: the cells it writes (in runs along a row, `length` of `cells` from `first` on),
  // where the cursor ends, the attribute it leaves, where it saves the cursor last (if it
  // does). What the screen held before does not count: the console only writes it, and a
  // drawing that scrolls has no such outcome.
  struct DrawnRun {
    std::uint8_t row, col, length;
    std::uint16_t first;
  };
  struct Drawn {
    std::span<const DrawnRun> runs;
    std::span<const Cell> cells;
    Position cursor;
    std::uint8_t attribute;
    std::optional<Position> saved;
  };
  // The console as it starts, with the cursor at the top left: no sequence begun, the
  // attribute 0x07.
  bool atStart() const;
  // The drawing's outcome at once, as feeding it from atStart() would leave the console and
  // the screen.
  void take(const Drawn& drawn);

  // The current attribute (a VGA attribute byte, see TextScreen.h); 0x07 at start. It belongs
  // to the console, so it outlives screen clears and channels.
  std::uint8_t attribute() const { return attr_; }

  // Where "ESC[s" last saved the cursor; nothing restores it.
  std::optional<Position> savedCursor() const { return saved_; }

 private:
  static constexpr int kMaxParams = 16;
  // Parameters are clamped while they are read; no move or colour needs more.
  static constexpr int kMaxParamValue = 9999;

  struct Params {
    std::array<int, kMaxParams> value{};
    int count = 1;  // fields seen; an empty sequence still has one (missing) field
    // Field i, or `fallback` when it is missing or zero.
    int param(int i, int fallback) const;
  };

  using Handler = void (ConsoleDevice::*)(const Params&);
  struct CsiEntry {
    std::uint8_t final;
    Handler handle;
  };
  static const CsiEntry kCsiTable[];

  // Each takes bytes from `at` on in its state and returns where the next state starts.
  std::size_t ground(std::string_view bytes, std::size_t at);
  std::size_t escape(std::string_view bytes, std::size_t at);
  std::size_t csi(std::string_view bytes, std::size_t at);
  void dispatch(std::uint8_t final);

  // Draws as many of the glyphs as fit on the cursor's row and returns how many.
  std::size_t draw(std::string_view glyphs);
  void lineFeed();

  void cursorForward(const Params& p);    // CUF
  void cursorBack(const Params& p);       // CUB
  void cursorUp(const Params& p);         // CUU
  void savePosition(const Params& p);     // SCP
  void selectRendition(const Params& p);  // SGR

  TextScreen& screen_;
  std::uint8_t attr_ = 0x07;
  std::optional<Position> saved_;

  enum class State : std::uint8_t { Ground, Escape, Csi } state_ = State::Ground;
  Params params_;
  bool foreign_ = false;  // the sequence has private or intermediate bytes: not one of ours
};

}  // namespace zarn
