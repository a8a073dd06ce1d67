#pragma once
#include <cstdint>
#include <string_view>

namespace zarn {

// Characters a user types or pastes as UTF-8 whose CP437 byte is a control byte (or DEL),
// the byte each stands for, and what that byte would do as a key of the line editor.
struct TypedGlyph {
  std::string_view utf8;
  std::uint8_t byte;
  const char* asKey;
};

inline constexpr TypedGlyph kTypedGlyphs[] = {
    {"♥", 0x03, "Ctrl-C, the break"},   {"♪", 0x0D, "Enter"},
    {"§", 0x15, "Ctrl-U, erase"},       {"←", 0x1B, "Esc, erase"},
    {"◘", 0x08, "Backspace"},           {"○", 0x09, "Tab"},
    {"¶", 0x14, "Ctrl-T, key numbers"}, {"♂", 0x0B, "Ctrl-K, home"},
    {"☻", 0x02, "Ctrl-B, word left"},   {"♫", 0x0E, "Ctrl-N, end"},
    {"∟", 0x1C, "Ctrl-\\, right"},      {"↔", 0x1D, "Ctrl-], left"},
    {"◙", 0x0A, "Ctrl-J, nothing"},     {"•", 0x07, "Ctrl-G, the bell"},
    {"▲", 0x1E, "Ctrl-6, the bell"},    {"☺", 0x01, "Ctrl-A, entered"},
    {"♦", 0x04, "Ctrl-D, entered"},     {"⌂", 0x7F, "Ctrl-Backspace, entered"},
};

}  // namespace zarn
