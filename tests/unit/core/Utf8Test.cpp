#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn {

namespace {

using Kind = Utf8::Step::Kind;

struct DecodeCase {
  const char* name;
  std::string bytes;
  Kind kind;
  std::size_t length;
  char32_t codePoint;
};

TEST(Utf8, DecodesStrictly) {
  const DecodeCase cases[] = {
      {"ascii", "A", Kind::Char, 1, U'A'},
      {"two bytes", "\xC3\xA9", Kind::Char, 2, U'é'},
      {"three bytes", "\xE2\x99\xA5", Kind::Char, 3, U'♥'},
      {"four bytes", "\xF0\x9F\x98\x80", Kind::Char, 4, U'\U0001F600'},
      {"only the first character", "\xC3\xA9x", Kind::Char, 2, U'é'},
      {"lone continuation", "\x80", Kind::Invalid, 1, 0},
      {"overlong two-byte lead", "\xC0\xAF", Kind::Invalid, 1, 0},
      {"overlong three bytes", "\xE0\x80\xAF", Kind::Invalid, 1, 0},
      {"surrogate", "\xED\xA0\x80", Kind::Invalid, 1, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", Kind::Invalid, 1, 0},
      {"broken at the third byte", "\xE2\x99x", Kind::Invalid, 2, 0},
      {"cut short", "\xE2\x99", Kind::Incomplete, 2, 0},
      {"lead alone", "\xF0", Kind::Incomplete, 1, 0},
  };
  for (const auto& c : cases) {
    const Utf8::Step step = Utf8::Decode(c.bytes);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    EXPECT_EQ(step.length, c.length) << c.name;
    if (c.kind == Kind::Char) {
      EXPECT_EQ(step.codePoint, c.codePoint) << c.name;
    }
  }
}

TEST(Utf8, AppendIsDecodedBackAtEveryLength) {
  for (const char32_t cp :
       {U'\0', U'~', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string out;
    Utf8::Append(out, cp);
    const Utf8::Step step = Utf8::Decode(out);
    EXPECT_EQ(step.kind, Kind::Char) << static_cast<unsigned>(cp);
    EXPECT_EQ(step.length, out.size()) << static_cast<unsigned>(cp);
    EXPECT_EQ(step.codePoint, cp);
  }
}

// Valid only when every character is, to the last byte.
TEST(Utf8, IsValidOnlyWhenWhollyUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"moth", true},
      {"Gr\xC3\xA9"
       "er",
       true},
      {"\xC3", false},
      {"ab\xC3", false},
      {"\xFF", false},
      {"a\xC0\x80", false},
      {"\xED\xA0\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8::IsValid(c.bytes), c.valid) << c.bytes;
}

}  // namespace

}  // namespace zarn
