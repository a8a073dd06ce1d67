#include "core/KeyTable.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace zarn {

namespace {

using SK = SpecialKey;

// The modifier that counts, as the index of the columns below.
enum Rank : std::uint8_t { kPlain, kShifted, kControl, kAlternate, kRanks };

Rank RankOf(std::uint8_t mods) {
  if (mods & kAlt) return kAlternate;
  if (mods & kCtrl) return kControl;
  if (mods & kShift) return kShifted;
  return kPlain;
}

constexpr std::uint8_t kNo = 0;  // the combination queues nothing (no scan code is 0)

struct KeyRow {
  SpecialKey key;
  std::array<std::uint8_t, kRanks> scanCode;
  std::array<EditFunction, kRanks> edit;
};

using enum EditFunction;

// clang-format off
constexpr std::array<KeyRow, kSpecialKeyCount> kKeys{{
    //                 scan code:                line editor:
    //                  plain Shift Ctrl  Alt      plain         Shift         Ctrl         Alt
    {SK::Up,           {0x48, 0x48, kNo,  kNo},  {Bell,         Bell,         Ignore,      Ignore}},
    {SK::Down,         {0x50, 0x50, kNo,  kNo},  {Bell,         Bell,         Ignore,      Ignore}},
    {SK::Left,         {0x4B, 0x4B, 0x73, kNo},  {Left,         Left,         WordLeft,    Ignore}},
    {SK::Right,        {0x4D, 0x4D, 0x74, kNo},  {Right,        Right,        WordRight,   Ignore}},
    {SK::Home,         {0x47, 0x47, 0x77, kNo},  {Home,         Home,         Bell,        Ignore}},
    {SK::End,          {0x4F, 0x4F, 0x75, kNo},  {End,          End,          DeleteToEnd, Ignore}},
    {SK::PageUp,       {0x49, 0x49, 0x84, kNo},  {Bell,         Bell,         Bell,        Ignore}},
    {SK::PageDown,     {0x51, 0x51, 0x76, kNo},  {Bell,         Bell,         Bell,        Ignore}},
    {SK::Insert,       {0x52, 0x52, kNo,  kNo},  {ToggleInsert, ToggleInsert, Ignore,      Ignore}},
    {SK::Delete,       {0x53, 0x53, kNo,  kNo},  {Delete,       Delete,       Ignore,      Ignore}},
    {SK::F1,           {0x3B, 0x54, 0x5E, 0x68}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F2,           {0x3C, 0x55, 0x5F, 0x69}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F3,           {0x3D, 0x56, 0x60, 0x6A}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F4,           {0x3E, 0x57, 0x61, 0x6B}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F5,           {0x3F, 0x58, 0x62, 0x6C}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F6,           {0x40, 0x59, 0x63, 0x6D}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F7,           {0x41, 0x5A, 0x64, 0x6E}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F8,           {0x42, 0x5B, 0x65, 0x6F}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F9,           {0x43, 0x5C, 0x66, 0x70}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F10,          {0x44, 0x5D, 0x67, 0x71}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F11,          {0x85, 0x87, 0x89, 0x8B}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::F12,          {0x86, 0x88, 0x8A, 0x8C}, {Ignore,       Bell,         Bell,        Bell}},
    {SK::ShiftTab,     {0x0F, 0x0F, kNo,  kNo},  {Bell,         Bell,         Bell,        Bell}},
    {SK::KeypadCentre, {kNo,  kNo,  kNo,  kNo},  {Ignore,       Ignore,       Ignore,      Ignore}},
    {SK::Ctrl2,        {0x03, 0x03, 0x03, 0x03}, {Bell,         Bell,         Bell,        Bell}},
    {SK::PrintScreen,  {kNo,  kNo,  0x72, kNo},  {Ignore,       Ignore,       Bell,        Ignore}},
}};
// clang-format on

constexpr bool InKeyOrder() {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  return true;
}
static_assert(InKeyOrder(), "one row per special key, in the order of SpecialKey");

// Alt with a character key: the keyboard's rows, each key's code one more than its left
// neighbour's. The editor rings the bell for every one of them; Alt with any other key queues
// nothing and is ignored.
struct AltRow {
  std::string_view keys;
  std::uint8_t firstCode;
};
constexpr AltRow kAltRows[] = {
    {"qwertyuiop", 0x10},
    {"asdfghjkl", 0x1E},
    {"zxcvbnm", 0x2C},
    {"1234567890-=", 0x78},
};

const KeyRow& RowOf(SpecialKey key) {
  return kKeys[static_cast<std::size_t>(key)];
}

}  // namespace

std::optional<std::uint8_t> SpecialScanCode(SpecialKey key, std::uint8_t mods) {
  const std::uint8_t code = RowOf(key).scanCode[RankOf(mods)];
  if (code == kNo) return std::nullopt;
  return code;
}

EditFunction SpecialEditFunction(SpecialKey key, std::uint8_t mods) {
  return RowOf(key).edit[RankOf(mods)];
}

std::optional<std::uint8_t> AltScanCode(std::uint8_t byte) {
  for (const AltRow& row : kAltRows)
    if (const auto at = row.keys.find(static_cast<char>(byte)); at != std::string_view::npos)
      return static_cast<std::uint8_t>(row.firstCode + at);
  return std::nullopt;
}

EditFunction AltEditFunction(std::uint8_t byte) {
  return AltScanCode(byte) ? Bell : Ignore;
}

}  // namespace zarn
