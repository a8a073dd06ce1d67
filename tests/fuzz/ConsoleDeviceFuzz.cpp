// Two properties of the console device, each one a rule its code has to get right.
//
// Text without escapes matches a page model: every byte but CR, LF and BEL is drawn in light
// grey on black, the cursor goes to the next row at once after column 80, and the screen
// shows the last 25 rows of a page that only grows downward. A deferred wrap, a scroll of the
// wrong rows or a lost glyph shows up here.
//
// A complete sequence the console does not know is consumed and ignored: put between two
// runs of bytes it changes nothing the console keeps (cells, cursor, attribute, saved
// position, scrolls). A foreign sequence taken for a move or a colour shows up here, and so
// does one that draws part of itself.
//
// Input: byte 0 is the length of the first run P, byte 1 picks the control byte that ends P
// outside any sequence, byte 2 the length of the bytes the unknown sequence U is built from;
// then P, those bytes, and the second run Q. The whole input, its escapes left out, is the
// plain text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConsoleDevice.h"
#include "core/TextScreen.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {

constexpr char kEsc = '\x1b';

void CheckPlainText(std::string_view text) {
  using Row = std::array<std::uint8_t, TextScreen::kCols>;
  Row blank;
  blank.fill(' ');
  std::vector<Row> page(1, blank);
  std::size_t row = 0;
  std::size_t col = 0;
  const auto nextRow = [&] {
    if (++row == page.size()) page.push_back(blank);
  };
  for (const char c : text) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      nextRow();
    } else if (c != '\a') {
      page[row][col] = static_cast<std::uint8_t>(c);
      if (++col == TextScreen::kCols) {
        col = 0;
        nextRow();
      }
    }
  }

  TextScreen screen;
  ConsoleDevice console(screen);
  console.feed(text);
  const std::size_t top = row < TextScreen::kRows ? 0 : row + 1 - TextScreen::kRows;
  for (std::size_t r = 0; r < TextScreen::kRows; ++r)
    for (std::size_t c = 0; c < TextScreen::kCols; ++c) {
      const std::uint8_t glyph = top + r < page.size() ? page[top + r][c] : ' ';
      check(screen.cell(static_cast<int>(r) + 1, static_cast<int>(c) + 1) == Cell{glyph, 0x07},
            "plain text: cells as on the page");
    }
  check(screen.cursor() == Position{static_cast<int>(row - top) + 1, static_cast<int>(col) + 1},
        "plain text: cursor as on the page");
}

// The sequences the console knows: ESC [, digits and ";" only, then one of these.
constexpr std::string_view kKnownFinals = "ACDms";

// A complete sequence the console does not know, built from raw bytes: the first one chooses
// its form. Either ESC [, parameter and intermediate bytes (0x20-0x3F), a final byte
// (0x40-0x7E), where a byte other than a digit or ";" stands before the final byte or the
// final byte is not a known one; or ESC, intermediate bytes (0x20-0x2F) and a final byte
// (0x30-0x7E) other than "[".
std::string UnknownSequence(std::string_view raw) {
  std::string s(1, kEsc);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(raw[i]); };
  const bool csi = raw.empty() || (byte(0) & 1) != 0;
  const std::size_t last = raw.size() < 2 ? 0 : raw.size() - 1;
  if (csi) {
    s += '[';
    bool plain = true;
    for (std::size_t i = 1; i < last; ++i) {
      const char b = static_cast<char>(0x20 + (byte(i) & 0x1F));
      plain = plain && ((b >= '0' && b <= '9') || b == ';');
      s += b;
    }
    const char final = static_cast<char>(0x40 + (last == 0 ? 0 : byte(last) % 63));
    if (plain && kKnownFinals.find(final) != std::string_view::npos) s.insert(2, "?");
    s += final;
  } else {
    for (std::size_t i = 1; i < last; ++i) s += static_cast<char>(0x20 + (byte(i) & 0x0F));
    int final = 0x30 + (last == 0 ? 0 : byte(last) % 78);
    if (final >= '[') ++final;
    s += static_cast<char>(final);
  }
  return s;
}

// Everything the console keeps, after a fresh console is fed the parts in order.
struct State {
  TextScreen::Cells cells;
  Position cursor;
  std::uint8_t attribute;
  std::optional<Position> saved;
  std::vector<ScrollEvent> scrolls;
  friend bool operator==(const State&, const State&) = default;
};

State Fed(std::initializer_list<std::string_view> parts) {
  TextScreen screen;
  ConsoleDevice console(screen);
  for (const std::string_view part : parts) console.feed(part);
  return {screen.cells(), screen.cursor(), console.attribute(), console.savedCursor(),
          screen.takeScrolls()};
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text(bytes);
  std::erase(text, kEsc);
  CheckPlainText(text);

  if (size < 3) return 0;
  std::string_view rest = bytes.substr(3);
  const std::string_view p = rest.substr(0, data[0]);
  rest.remove_prefix(p.size());
  const std::string_view raw = rest.substr(0, data[2]);
  rest.remove_prefix(raw.size());
  // Any control byte but ESC ends a sequence that P leaves open.
  char end = static_cast<char>(data[1] % 31);
  if (end >= kEsc) ++end;
  const std::string_view endOfP(&end, 1);
  check(Fed({p, endOfP, UnknownSequence(raw), rest}) == Fed({p, endOfP, rest}),
        "an unknown sequence changes nothing");
  return 0;
}
