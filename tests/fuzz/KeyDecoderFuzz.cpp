// The decoder gives the same keys whatever the chunking of its input, and after the pause
// nothing is left pending. The cases of tests/unit/core/cases/KeyDecoder.cases are seeds
// (KeyDecoderTest keeps them in step).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/KeyDecoder.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {
std::vector<Key> decode(std::string_view bytes, KeyDecoder::Charset charset,
                        const std::vector<std::size_t>& cuts) {
  KeyDecoder decoder(charset);
  std::vector<Key> keys;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    decoder.feed(bytes.substr(at, cut - at), keys);
    at = cut;
  }
  decoder.feed(bytes.substr(at), keys);
  decoder.timeout(keys);
  check(!decoder.pending(), "nothing is pending after the pause");
  return keys;
}
}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  if (size < 1) return 0;
  // The first byte chooses the charset and the chunk length; the rest is terminal input.
  const auto charset = (data[0] & 1) ? KeyDecoder::Charset::Cp437 : KeyDecoder::Charset::Utf8;
  const std::size_t step = 1 + (data[0] >> 1) % 7;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::size_t> chunks;
  for (std::size_t cut = step; cut < bytes.size(); cut += step) chunks.push_back(cut);
  std::vector<std::size_t> singles;
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) singles.push_back(cut);
  const auto whole = decode(bytes, charset, {});
  check(decode(bytes, charset, chunks) == whole, "chunks give the keys the whole input gives");
  check(decode(bytes, charset, singles) == whole,
        "single bytes give the keys the whole input gives");
  return 0;
}
