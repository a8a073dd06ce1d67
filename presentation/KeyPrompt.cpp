#include "presentation/KeyPrompt.h"

#include <cstdint>
#include <optional>

#include "core/Key.h"
#include "core/KeyTable.h"
#include "presentation/ConsoleChannel.h"
#include "services/Ending.h"
#include "services/Machine.h"

namespace zarn {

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
      m.screenWriter.bell();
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

}  // namespace zarn
