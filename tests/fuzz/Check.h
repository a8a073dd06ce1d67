#pragma once
#include <cstdio>
#include <cstdlib>

namespace zarn {

// A property of a fuzz target: when it fails, the target says which one and aborts, and
// libFuzzer keeps the input that broke it.
inline void check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace zarn
