#include "presentation/KeyPrompt.h"

#include <cstdint>
#include <iterator>
#include <optional>

#include "platform/Key.h"
#include "presentation/ConsoleChannel.h"
#include "services/Ending.h"
#include "services/Machine.h"

namespace {

constexpr std::string_view kBanner[] = {
    "\x1b[33C\x1b[0;1;30m.[LiCK\x1b[Ca\x1b[CKeY].\x1b[14D\x1b[37m.[Li",
    "\x1b[A\x1b[37CCK a KeY].\x1b[1D\x1b[30m.\x1b[1D\x1b[1D]\x1b[1D\x1b[1DY\x1b[1D\x1b[1De\x1b[1D"
    "\x1b[1DK",
    "\x1b[A\x1b[43C\x1b[1D\x1b[1D\x1b[1Da\x1b[1D\x1b[1D\x1b[1DK\x1b[1D\x1b[1DC\x1b[1D\x1b[1Di"
    "\x1b[1D\x1b[1DL\x1b[1D",
    "\x1b[A\x1b[35C\x1b[1D[\x1b[1D\x1b[1D.\x1b[0m",
};

// The one character code the wait takes and ignores. 224 and 240 count as characters here:
// they only stood for the separate cursor block's prefix on keyboards read through the
// extended BIOS services, which a terminal never sends.
constexpr std::uint8_t kIgnoredCharacter = 253;

struct CursorKeyCodes {
  SpecialKey key;
  std::uint8_t plain;  // alone or with Shift
  std::uint8_t ctrl;   // 0: Ctrl with this key yields no code
};
constexpr CursorKeyCodes kCursorKeys[] = {
    {SpecialKey::Home, 0x47, 0x77},   {SpecialKey::Up, 0x48, 0},
    {SpecialKey::PageUp, 0x49, 0x84}, {SpecialKey::Left, 0x4B, 0x73},
    {SpecialKey::Right, 0x4D, 0x74},  {SpecialKey::End, 0x4F, 0x75},
    {SpecialKey::Down, 0x50, 0},      {SpecialKey::PageDown, 0x51, 0x76},
    {SpecialKey::Insert, 0x52, 0},    {SpecialKey::Delete, 0x53, 0},
};

// The scan code of F1 with each modifier (Alt over Ctrl over Shift, as the BIOS ranks them);
// F2-F10 follow it, F11 and F12 have their own.
struct FunctionKeyCodes {
  std::uint8_t f1;
  std::uint8_t f11;
};
constexpr FunctionKeyCodes kPlainF{0x3B, 0x85}, kShiftF{0x54, 0x87}, kCtrlF{0x5E, 0x89},
    kAltF{0x68, 0x8B};

constexpr std::string_view kAltLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr std::uint8_t kAltLetterRowStart[] = {0x10, 0x1E, 0x2C};
constexpr std::string_view kAltDigitRow = "1234567890-=";
constexpr std::uint8_t kAltDigitRowStart = 0x78;

constexpr std::uint8_t kShiftTab = 0x0F;
constexpr std::uint8_t kCtrl2 = 0x03;
constexpr std::uint8_t kCtrlPrintScreen = 0x72;

std::optional<std::uint8_t> AltScanCode(std::uint8_t byte) {
  for (std::size_t row = 0; row < std::size(kAltLetterRows); ++row)
    if (const auto at = kAltLetterRows[row].find(static_cast<char>(byte));
        at != std::string_view::npos)
      return static_cast<std::uint8_t>(kAltLetterRowStart[row] + at);
  if (const auto at = kAltDigitRow.find(static_cast<char>(byte)); at != std::string_view::npos)
    return static_cast<std::uint8_t>(kAltDigitRowStart + at);
  return std::nullopt;
}

std::optional<std::uint8_t> SpecialScanCode(SpecialKey key, std::uint8_t mods) {
  if (key >= SpecialKey::F1 && key <= SpecialKey::F12) {
    const FunctionKeyCodes codes = (mods & kAlt)     ? kAltF
                                   : (mods & kCtrl)  ? kCtrlF
                                   : (mods & kShift) ? kShiftF
                                                     : kPlainF;
    const int n = static_cast<int>(key) - static_cast<int>(SpecialKey::F1);
    return static_cast<std::uint8_t>(n < 10 ? codes.f1 + n : codes.f11 + (n - 10));
  }
  for (const CursorKeyCodes& codes : kCursorKeys) {
    if (codes.key != key) continue;
    if (mods & kAlt) return std::nullopt;
    const std::uint8_t code = (mods & kCtrl) ? codes.ctrl : codes.plain;
    if (code == 0) return std::nullopt;
    return code;
  }
  switch (key) {
    case SpecialKey::ShiftTab:
      if (mods & (kCtrl | kAlt)) return std::nullopt;
      return kShiftTab;
    case SpecialKey::Ctrl2:
      return kCtrl2;
    case SpecialKey::PrintScreen:
      if (mods & kCtrl) return kCtrlPrintScreen;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::string ExtendedText(std::optional<std::uint8_t> code) {
  if (!code) return {};
  return std::string{'\0', static_cast<char>(*code)};
}

// What the key wait makes of a key read from the console keyboard.
std::string KeyText(Machine& m, const Key& key) {
  switch (key.kind) {
    case Key::Kind::Char:
    case Key::Kind::Text:
      if (key.byte == 0 || key.byte == kIgnoredCharacter) return {};
      return std::string(1, static_cast<char>(key.byte));
    case Key::Kind::Alt:
      return ExtendedText(AltScanCode(key.byte));
    case Key::Kind::Special:
      return ExtendedText(SpecialScanCode(key.special, key.mods));
    case Key::Kind::Refused:
      // A character this machine has no byte for: refused with the bell, as everywhere.
      m.host.bell();
      return {};
    case Key::Kind::Break:
      return {};
  }
  return {};
}

}  // namespace

std::span<const std::string_view> KeyBannerLines() {
  return kBanner;
}

std::string PollKey(Machine& m) {
  const std::optional<Key> key = m.keyboard.read();
  if (!key) EndProgram();
  if (!m.streams.inputIsConsole) return std::string(1, static_cast<char>(key->byte));
  return KeyText(m, *key);
}

void KeyPrompt(Machine& m) {
  const int channel = ConsoleChannel::open(m);
  for (const std::string_view line : kBanner) ConsoleChannel::writeLine(m, channel, line);
  // Each poll waits for a key, so the wait costs nothing while no key comes.
  while (PollKey(m).empty()) {
  }
}
