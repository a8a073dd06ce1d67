#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Cp437.h"

namespace zarn {

// How the renderer's output is read on a terminal: what a CP437 terminal makes of a raw CP437
// stream, and the character each cell's byte must show as. Shared by the renderer's tests
// and its fuzz target, which both read the output through libvterm, a UTF-8 terminal.

// A raw CP437 stream as a CP437 terminal reads it: each byte from 0x80 up is that byte's
// glyph, here in UTF-8.
inline std::string Cp437AsUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x80) {
      out += Cp437::utf8(b);
    } else {
      out += c;
    }
  }
  return out;
}

// The character a terminal must show for a cell's byte: its glyph, a blank for U+00A0; on a
// raw CP437 terminal a control byte cannot be sent, so it shows as "?" (NUL as a blank).
inline char32_t ShownCharacter(std::uint8_t byte, bool utf8) {
  if (!utf8 && (byte < 0x20 || byte == 0x7F)) return byte == 0 ? U' ' : U'?';
  const char32_t ch = Cp437::codePoint(byte);
  return ch == 0xA0 ? U' ' : ch;
}

}  // namespace zarn
