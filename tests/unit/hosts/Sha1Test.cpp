#include "hosts/Sha1.h"

#include <gtest/gtest.h>
#include <nettle/sha1.h>

#include <string>

namespace zarn {
namespace {

// nettle's SHA-1, the reference.
Sha1Digest Reference(std::string_view message) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, message.size(), reinterpret_cast<const std::uint8_t*>(message.data()));
  Sha1Digest digest{};
  sha1_digest(&ctx, digest.size(), digest.data());
  return digest;
}

// Every byte value turns up, and no two lengths share a prefix pattern that hides a fault.
std::string Message(std::size_t length) {
  std::string m;
  for (std::size_t i = 0; i < length; ++i)
    m.push_back(static_cast<char>((i * 131 + length) & 0xFF));
  return m;
}

// Around every block boundary the padding can fall on: no room for the length (56-63 bytes
// left over), exactly a block, several blocks.
TEST(Sha1, EveryLengthUpToFiveBlocksAsTheReferenceHasIt) {
  for (std::size_t length = 0; length <= 5 * 64 + 1; ++length) {
    const std::string m = Message(length);
    EXPECT_EQ(Sha1({m}), Reference(m)) << length;
  }
}

TEST(Sha1, PartsAreOneMessageWhereverTheyAreCut) {
  const std::string m = Message(150);
  for (std::size_t cut = 0; cut <= m.size(); ++cut) {
    const std::string_view whole = m;
    EXPECT_EQ(Sha1({whole.substr(0, cut), whole.substr(cut)}), Reference(m)) << cut;
  }
  EXPECT_EQ(Sha1({"", "a", "", "bc"}), Reference("abc"));
}

TEST(Sha1, AMillionBytes) {
  const std::string m(1'000'000, 'a');
  EXPECT_EQ(Sha1({m}), Reference(m));
}

}  // namespace
}  // namespace zarn
