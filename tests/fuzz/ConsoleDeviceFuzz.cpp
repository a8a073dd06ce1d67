// Whatever the console is fed, its cursor stays on the screen and chunking changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ConsoleDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TextScreen whole;
  ConsoleDevice wholeDevice(whole);
  wholeDevice.feed(bytes);
  TextScreen bytewise;
  ConsoleDevice bytewiseDevice(bytewise);
  for (const char c : bytes) {
    bytewiseDevice.feed(static_cast<std::uint8_t>(c));
    const Position p = bytewise.cursor();
    if (p.row < 1 || p.row > TextScreen::kRows || p.col < 1 || p.col > TextScreen::kCols)
      std::abort();
  }
  if (whole.cells() != bytewise.cells() || whole.cursor() != bytewise.cursor() ||
      wholeDevice.attribute() != bytewiseDevice.attribute())
    std::abort();
  return 0;
}
