#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Key.h"

namespace zarn {

// Turns the bytes a terminal sends into keys. Pure: it keeps a partial sequence across calls
// to feed(), and a lone ESC (or an incomplete sequence) becomes keys only when timeout() is
// called after about kEscTimeout without a further byte. The keys do not depend on how the
// bytes are split between calls. A UTF-8 character is a Text key: the glyph of a control byte
// (♥ for 0x03) is entered as that byte and never acts as the control key.
class KeyDecoder {
 public:
  static constexpr std::chrono::milliseconds kEscTimeout{50};
  // Longest escape sequence accepted; a longer one is garbage and is skipped to its end.
  static constexpr std::size_t kMaxSequence = 32;

  // How the terminal sends characters beyond ASCII: UTF-8, or raw CP437 bytes.
  enum class Charset : std::uint8_t { Utf8, Cp437 };

  explicit KeyDecoder(Charset charset = Charset::Utf8) : charset_(charset) {}

  // Decode as much as the bytes allow; keys are appended to `out` in order.
  [[gnu::hot]] void feed(std::string_view bytes, std::vector<Key>& out);
  // No byte has come for kEscTimeout: resolve what is pending (a lone ESC is the Esc key).
  void timeout(std::vector<Key>& out);
  // Whether bytes are held back waiting for the rest of a sequence (call timeout() later).
  bool pending() const { return !pending_.empty() || skipping_; }

 private:
  // Keeps the bytes a read brought that do not make a whole key yet; after bytes already kept,
  // decodes what they complete. Apart from feed(), which a typed key runs, since few keys come
  // in pieces.
  [[gnu::noinline]] void holdBack(std::string_view bytes, std::vector<Key>& out);
  // Decodes keys from the start of `s` as far as it allows; returns the bytes it used.
  [[gnu::hot]] std::size_t decodeFrom(std::string_view s, bool atTimeout, std::vector<Key>& out);

  Charset charset_;
  std::string pending_;
  // Inside an over-long sequence: its remaining bytes are dropped up to its final byte.
  bool skipping_ = false;
};

}  // namespace zarn
