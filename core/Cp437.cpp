#include "core/Cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/Utf8.h"

namespace zarn {

namespace Cp437 {
namespace {

// Read only while compiling: a table of views would need a relocation for each of its 256
// pointers in a position-independent program, and the page they fill written at every start.
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  "►",  "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",  "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü",  "é",  "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö",  "ò",  "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  "¿",  "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║",  "╗",  "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",  "╬",  "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α",  "ß",  "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤",  "⌠",  "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// A glyph's UTF-8 in place: each is a character of the Basic Multilingual Plane.
struct Glyph {
  std::array<char, 3> bytes{};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};

constexpr std::array<Glyph, 256> kGlyphBytes = [] {
  std::array<Glyph, 256> glyphs{};
  for (std::size_t b = 0; b < glyphs.size(); ++b) {
    const std::string_view text = kGlyphs[b];
    if (text.empty() || text.size() > glyphs[b].bytes.size()) throw "a glyph of 1 to 3 bytes";
    for (std::size_t i = 0; i < text.size(); ++i) glyphs[b].bytes[i] = text[i];
    glyphs[b].length = static_cast<std::uint8_t>(text.size());
  }
  return glyphs;
}();

// (code point, byte) pairs sorted by code point, for the reverse lookup.
const std::array<std::pair<char32_t, std::uint8_t>, 256>& reverseTable() {
  static const auto table = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 256> t{};
    for (int b = 0; b < 256; ++b)
      t[b] = {codePoint(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b)};
    // 0x00 and 0xFF both show as a blank; the blank itself is 0x20.
    t[0x00].first = 0;
    t[0xFF].first = 0xA0;  // no-break space
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

std::string_view utf8(std::uint8_t byte) {
  return kGlyphBytes[byte].view();
}

char32_t codePoint(std::uint8_t byte) {
  return Utf8::Decode(kGlyphBytes[byte].view()).codePoint;
}

std::optional<std::uint8_t> fromUnicode(char32_t ch) {
  if (ch < 0x20 || ch == 0x7F) return static_cast<std::uint8_t>(ch);
  const auto& t = reverseTable();
  const auto it = std::lower_bound(t.begin(), t.end(), std::pair<char32_t, std::uint8_t>{ch, 0});
  if (it != t.end() && it->first == ch) return it->second;
  return std::nullopt;
}

}  // namespace Cp437

}  // namespace zarn
