#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Key.h"

// Turns the bytes a terminal sends into keys. Pure: it keeps a partial sequence across calls
// to feed(), and a lone ESC (or an incomplete sequence) becomes keys only when timeout() is
// called after about kEscTimeout without a further byte.
class KeyDecoder {
 public:
  static constexpr std::chrono::milliseconds kEscTimeout{50};

  // Decode as much as the bytes allow; keys are appended to `out` in order.
  void feed(std::string_view bytes, std::vector<Key>& out);
  // No byte has come for kEscTimeout: resolve what is pending (a lone ESC is the Esc key).
  void timeout(std::vector<Key>& out);
  // Whether bytes are held back waiting for the rest of a sequence.
  bool pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};
