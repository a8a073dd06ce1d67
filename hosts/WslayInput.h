#pragma once
#include <sys/types.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zarn {

// wslay's receive callback over bytes in memory: hands over what `input` still holds, as much
// as wslay asks for, and says it would block once it is empty. Shared by the server's codec and
// the tests' browser side.
inline ssize_t TakeInput(std::string_view& input, std::uint8_t* buffer, std::size_t length) {
  if (input.empty()) return WSLAY_ERR_WANT_READ;
  const std::size_t n = std::min(length, input.size());
  std::memcpy(buffer, input.data(), n);
  input.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

}  // namespace zarn
