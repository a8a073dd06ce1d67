#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zarn {

// The one UTF-8 codec. Decoding is strict: no overlong forms, no surrogates, nothing past
// U+10FFFF.
namespace Utf8 {

struct Step {
  enum class Kind : unsigned char {
    Char,        // `codePoint`, `length` bytes long
    Invalid,     // not UTF-8: the first `length` bytes are the broken part
    Incomplete,  // a valid beginning that the bytes end inside
  };
  Kind kind = Kind::Invalid;
  std::size_t length = 1;
  char32_t codePoint = 0;
};

// The character at the front of `bytes` (which is not empty).
Step Decode(std::string_view bytes);

// Whether all of `bytes` is UTF-8.
bool IsValid(std::string_view bytes);

// Appends the UTF-8 form of `codePoint`.
void Append(std::string& out, char32_t codePoint);

}  // namespace Utf8

}  // namespace zarn
