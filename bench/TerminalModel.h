#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/VirtualTerminal.h"

namespace zarn {

// What a terminal of 80x25 shows, as a viewer sees it.
struct ShownCell {
  std::uint32_t codePoint = ' ';
  int fg = 7;  // VGA colour number 0-15
  int bg = 0;
  // Two cells look alike when glyph and background agree, and the foreground where it shows.
  bool looksLike(const ShownCell& other) const;
};

struct Snapshot {
  std::array<std::array<ShownCell, 80>, 25> cells{};
  int row = 1, col = 1;  // the cursor, 1-based
  bool cursorVisible = true;
};

// A terminal emulator (libvterm) fed the program's bytes.
class TerminalModel {
 public:
  void feed(std::string_view bytes);
  Snapshot snapshot() const;

 private:
  VirtualTerminal terminal_{25, 80};
};

// A lower bound of the bytes that turn a terminal showing `before` into one showing `after`:
// the changed glyphs and the cursor moves between them, allowing a scroll first (defined
// precisely in the source).
std::size_t LowerBound(const Snapshot& before, const Snapshot& after);

}  // namespace zarn
