#pragma once
#include <cstddef>
#include <cstdint>

namespace zarn {

// The special keys a terminal can report, beyond character bytes.
enum class SpecialKey : std::uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  ShiftTab,
  KeypadCentre,  // the keypad's 5 without NumLock
  Ctrl2,         // Ctrl-2 / Ctrl-@ / Ctrl-Space: the NUL key
  PrintScreen,   // the last: tables with a row per key count on it
};

inline constexpr std::size_t kSpecialKeyCount =
    static_cast<std::size_t>(SpecialKey::PrintScreen) + 1;

enum KeyModifier : std::uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

// One key as the keyboard delivers it.
struct Key {
  enum class Kind : std::uint8_t {
    Char,     // a CP437 character byte 0x01-0xFF (Enter 0x0D, Backspace 0x08, Esc 0x1B, Ctrl-x)
    Text,     // a character that came as Unicode text: its CP437 `byte` 0x01-0xFF, always
              // entered, never the key of that byte (♥ is 0x03 but not Ctrl-C)
    Alt,      // Alt with a character key: `byte` is the key's ASCII byte (letter lower-cased)
    Special,  // `special` with `mods`
    Break,    // Ctrl-Break
    Refused,  // a character with no CP437 byte: answered with the bell, never entered
  };
  Kind kind = Kind::Char;
  std::uint8_t byte = 0;
  SpecialKey special = SpecialKey::Up;
  std::uint8_t mods = 0;

  static constexpr Key character(std::uint8_t b) { return Key{Kind::Char, b, SpecialKey::Up, 0}; }
  static constexpr Key text(std::uint8_t b) { return Key{Kind::Text, b, SpecialKey::Up, 0}; }
  static constexpr Key alt(std::uint8_t b) { return Key{Kind::Alt, b, SpecialKey::Up, kAlt}; }
  static constexpr Key of(SpecialKey s, std::uint8_t m = 0) { return Key{Kind::Special, 0, s, m}; }
  static constexpr Key brk() { return Key{Kind::Break, 0, SpecialKey::Up, 0}; }
  static constexpr Key refused() { return Key{Kind::Refused, 0, SpecialKey::Up, 0}; }
  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace zarn
