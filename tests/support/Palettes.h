#pragma once
#include <array>
#include <cstdint>

namespace zarn {

// The colours as a terminal shows them, for checking what the renderer sends: the adapter's
// palette by VGA colour number, and xterm's 256-colour palette.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Entry `index` (16-255) of xterm's 256-colour palette: a 6x6x6 cube, then a ramp of 24 greys.
constexpr std::uint32_t Xterm256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const auto level = [](int n) { return static_cast<std::uint32_t>(n == 0 ? 0 : 55 + 40 * n); };
  const int cube = index - 16;
  return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

constexpr int SquaredDistance(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (const int shift : {16, 8, 0}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += d * d;
  }
  return sum;
}

// The palette entry a VGA colour must show as in 256-colour mode: the nearest outside 0-15.
constexpr int Nearest256(int vga) {
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (SquaredDistance(Xterm256(i), kVgaPalette[vga]) <
        SquaredDistance(Xterm256(best), kVgaPalette[vga]))
      best = i;
  return best;
}

// The same for every VGA colour, worked out once.
inline constexpr std::array<int, 16> kNearest256 = [] {
  std::array<int, 16> table{};
  for (int vga = 0; vga < 16; ++vga) table[vga] = Nearest256(vga);
  return table;
}();

}  // namespace zarn
