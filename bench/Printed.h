#pragma once
#include <cstddef>
#include <string_view>

namespace zarn {

// The offset just past the first printed `glyph` in `bytes` at or after `from`, skipping
// escape sequences and control bytes; npos when there is none.
std::size_t FindPrinted(std::string_view bytes, std::size_t from, char glyph);

}  // namespace zarn
