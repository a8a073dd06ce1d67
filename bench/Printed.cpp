#include "bench/Printed.h"

namespace zarn {

std::size_t FindPrinted(std::string_view bytes, std::size_t from, char glyph) {
  std::size_t i = from;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;  // parameters and intermediates, then one final byte
        while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) < 0x40 ||
                                    static_cast<unsigned char>(bytes[i]) > 0x7E)) {
          ++i;
        }
        ++i;
      } else {
        i += 2;
      }
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F && bytes[i] == glyph) return i + 1;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace zarn
