#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarn {

// Code page 437: the glyph of each byte as UTF-8, and the byte of a Unicode character.
namespace Cp437 {

// The glyph shown for a byte; 0x00 and 0xFF show as a blank, 0x01-0x1F and 0x7F as their
// pictures (☺ ☻ ♥ … ⌂).
std::string_view utf8(std::uint8_t byte);

// The Unicode character of that glyph.
char32_t codePoint(std::uint8_t byte);

// The byte whose glyph is this character, if there is one. Besides the table's own glyphs,
// U+0000-U+001F and U+007F map to the byte of the same value.
std::optional<std::uint8_t> fromUnicode(char32_t ch);

}  // namespace Cp437

}  // namespace zarn
