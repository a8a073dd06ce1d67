#pragma once
#include <cstdint>
#include <optional>

#include "core/Key.h"

namespace zarn {

// What the line editor does with a key; every key of the keyboard has exactly one.
enum class EditFunction : std::uint8_t {
  TypeByte,
  Finish,
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  DeleteToEnd,
  Erase,
  ToggleInsert,
  Tab,
  Nothing,  // changes nothing but turns insert mode off
  ToggleKeyNumbers,
  Break,
  Bell,
  Ignore,
};

// The keyboard as a PC BIOS sees it: for a special key or Alt with a character key, the scan
// code it puts in the type-ahead buffer (none: the combination queues nothing) and what the
// line editor does with it. Held together, modifiers count as one: Alt over Ctrl over Shift.

std::optional<std::uint8_t> SpecialScanCode(SpecialKey key, std::uint8_t mods);
EditFunction SpecialEditFunction(SpecialKey key, std::uint8_t mods);

// Alt with the key of `byte` (a letter in lower case, a digit, '-' or '=' queue a code).
std::optional<std::uint8_t> AltScanCode(std::uint8_t byte);
EditFunction AltEditFunction(std::uint8_t byte);

}  // namespace zarn
