// Any typed line through the Single conversion, against a reading of the number rules built
// another way: the decimal form scanned with its blanks taken out and valued by strtod, the
// &H/&O form valued by std::from_chars. The outcome must be the same, and a value the same
// bits; a value is always finite.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "services/AnswerReader.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {

using AnswerReader::Outcome;

constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::size_t kSignificantDigits = 18;
constexpr int kExponentLimit = 32767;

bool IsBlank(char c) {
  return kBlanks.find(c) != std::string_view::npos;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsOneOf(char c, std::string_view set) {
  return c != '\0' && set.find(c) != std::string_view::npos;
}

// What the line must give. `value` is fixed only when the outcome is a value and the rules
// fix it.
struct Expected {
  Outcome outcome;
  std::optional<float> value;
};

// Reads a text from its start, one run of characters at a time.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool atEnd() const { return at_ == text_.size(); }
  // The next character when it is one of `set`, taken.
  char takeOneOf(std::string_view set) {
    if (atEnd() || !IsOneOf(text_[at_], set)) return '\0';
    return text_[at_++];
  }
  template <typename Pred>
  std::string_view takeWhile(Pred pred) {
    const std::size_t from = at_;
    while (!atEnd() && pred(text_[at_])) ++at_;
    return text_.substr(from, at_ - from);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The % and & suffixes want an integer written without point or exponent, within their range.
Expected TypeChecked(char suffix, bool integerWritten, double v, float value) {
  bool fits = true;
  if (suffix == '%') fits = integerWritten && v >= -32768.0 && v <= 32767.0;
  if (suffix == '&') fits = integerWritten && v >= -2147483648.0 && v <= 2147483647.0;
  if (!fits) return {Outcome::TypeMismatch, std::nullopt};
  return {Outcome::Value, value};
}

// The decimal form, blanks already taken out: sign, digits with at most one point, an E or D
// exponent, a suffix, nothing after.
Expected Decimal(std::string_view text) {
  Reader r(text);
  const char sign = r.takeOneOf("+-");
  const std::string_view whole = r.takeWhile(IsDigit);
  const bool point = r.takeOneOf(".") != '\0';
  const std::string_view fraction = r.takeWhile(IsDigit);
  const bool exponentLetter = r.takeOneOf("EeDd") != '\0';
  const bool negativeExponent = exponentLetter && r.takeOneOf("+-") == '-';
  int exponent = 0;
  for (const char d : r.takeWhile(IsDigit))
    exponent = std::min(exponent * 10 + (d - '0'), kExponentLimit);
  const char suffix = r.takeOneOf("!#%&");
  if (!r.atEnd()) return {Outcome::Malformed, std::nullopt};

  // The first 18 significant digits count; later ones stand as zeros.
  std::string digits = std::string(whole) + std::string(fraction);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return TypeChecked(suffix, !point && !exponentLetter, 0.0, 0.0f);
  for (std::size_t i = first + kSignificantDigits; i < digits.size(); ++i) digits[i] = '0';
  std::string number(sign == '-' ? "-" : "");
  number += digits.substr(0, whole.size()) + "." + digits.substr(whole.size()) + "e";
  number += std::to_string(negativeExponent ? -exponent : exponent);
  const double v = std::strtod(number.c_str(), nullptr);
  const float single = static_cast<float>(v);
  if (std::isinf(single)) return {Outcome::Overflow, std::nullopt};
  return TypeChecked(suffix, !point && !exponentLetter, v, single);
}

// &H, &O or & with digits of that base, "-" only directly after the prefix, a suffix directly
// after the digits, nothing after; trailing blanks already taken off.
Expected Radix(std::string_view text) {
  Reader r(text.substr(1));
  int base = 8;
  if (r.takeOneOf("Hh") != '\0')
    base = 16;
  else
    r.takeOneOf("Oo");
  const bool negative = r.takeOneOf("-") != '\0';
  const std::string_view digits = r.takeWhile([base](char c) {
    return IsDigit(c) ? c - '0' < base : base == 16 && IsOneOf(c, "ABCDEFabcdef");
  });
  const char suffix = r.takeOneOf("!#%&");
  if (!r.atEnd()) return {Outcome::Malformed, std::nullopt};

  std::uint64_t n = 0;
  if (!digits.empty()) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
    // Beyond 32 bits the value is not fixed, only that the line is well formed.
    if (ec != std::errc() || n > 0xFFFFFFFFu) return {Outcome::Value, std::nullopt};
  }
  const auto bits = static_cast<std::uint32_t>(negative ? 0u - n : n);
  const bool sixteenBits = !negative && n < 0x10000 && suffix != '&';
  const double v = sixteenBits ? static_cast<std::int16_t>(bits) : static_cast<std::int32_t>(bits);
  return TypeChecked(suffix, true, v, static_cast<float>(v));
}

Expected Rules(std::string_view line) {
  const std::size_t start = line.find_first_not_of(kBlanks);
  if (start != std::string_view::npos && line[start] == '&') {
    const std::size_t end = line.find_last_not_of(kBlanks);
    return Radix(line.substr(start, end + 1 - start));
  }
  std::string compact(line);
  std::erase_if(compact, IsBlank);
  return Decimal(compact);
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const AnswerReader::SingleConversion got = AnswerReader::convertSingle(line);
  const Expected want = Rules(line);
  const bool beyond32Bits = want.outcome == Outcome::Value && !want.value;
  if (beyond32Bits) {
    check(got.outcome != Outcome::Malformed, "digits beyond 32 bits: well formed");
  } else {
    check(got.outcome == want.outcome, "outcome as the rules give it");
  }
  if (got.outcome == Outcome::Value) check(std::isfinite(got.value), "a value is finite");
  if (want.value && got.outcome == Outcome::Value)
    check(std::bit_cast<std::uint32_t>(got.value) == std::bit_cast<std::uint32_t>(*want.value),
          "value as the rules give it");
  return 0;
}
