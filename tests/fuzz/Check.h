#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace zarn {

// A property of a fuzz target: when it fails, the target says which one and aborts, and
// libFuzzer keeps the input that broke it.
inline void check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

// Pieces of `bytes` of the given lengths taken in turn; one byte each when they are all zero:
// how a target feeds the same input split anyhow.
inline std::vector<std::string_view> Pieces(std::string_view bytes,
                                     const std::vector<std::size_t>& lengths) {
  std::vector<std::string_view> pieces;
  const bool anyLength = std::any_of(lengths.begin(), lengths.end(), [](auto n) { return n > 0; });
  for (std::size_t i = 0; !bytes.empty(); ++i) {
    const std::size_t n = anyLength ? lengths[i % lengths.size()] : 1;
    pieces.push_back(bytes.substr(0, n));
    bytes.remove_prefix(pieces.back().size());
  }
  return pieces;
}

}  // namespace zarn
