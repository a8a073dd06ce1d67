// A Single printed with FormatSingle and the text read back with the Single conversion.
//
// Every finite Single prints as a sign position and at most seven digits, in at most 13
// characters (9 in fixed point), and its text reads back as a value. Seven digits cannot tell
// every pair of Singles apart, so the value read back is often another Single (the one nearest
// the printed number: SingleConversionFuzz checks that), but it prints as the same text.
// Except at a power of ten whose nearest Single lies below it by more than half a unit of the
// seventh digit there (below a power of ten that unit is ten times finer): the Singles just
// above print as the power, the power reads back as that nearest Single, and it prints as
// nines. Run over every Single, this happens at 1E+28 and 1E-38 only, four Singles each side
// of zero at each. Where the Single's own value has at most seven significant digits, the
// text is exact and the same Single comes back.
//
// Input: every four bytes are the bit pattern of one Single; patterns that are not finite are
// skipped.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/AnswerReader.h"
#include "services/FormatSingle.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {

// The significant digits of a printed number, without sign, point or exponent.
std::string Digits(std::string_view text) {
  text = text.substr(0, text.find('E'));
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  return digits;
}

// Whether the exact value of v has at most seven significant digits. A Single's exact decimal
// expansion is at most 112 digits long, so "%.120e" prints all of it.
bool ExactInSevenDigits(float v) {
  char text[160];
  std::snprintf(text, sizeof text, "%.120e", static_cast<double>(v));
  std::string digits = Digits(std::string_view(text, std::strcspn(text, "e")));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.size() <= 7;
}

void CheckText(float v, const std::string& text) {
  check(text.size() >= 2 && text.size() <= 13, "text: 2 to 13 characters");
  check(text[0] == (v < 0 ? '-' : ' '), "text: the sign position");
  check(Digits(text).size() <= 7, "text: at most seven significant digits");
  const std::size_t e = text.find('E');
  if (e == std::string::npos) {
    check(text.size() <= 9, "fixed point: at most 9 characters");
    check(text.back() != '.', "fixed point: no trailing point");
    check(text == " 0" || text[1] != '0', "fixed point: no zero before the point");
  } else {
    check(text.size() == e + 4 && (text[e + 1] == '+' || text[e + 1] == '-'),
          "exponent: a sign and two digits");
  }
}

void CheckRoundTrip(float v) {
  const std::string text = FormatSingle(v);
  CheckText(v, text);
  const AnswerReader::SingleConversion back = AnswerReader::convertSingle(text);
  check(back.outcome == AnswerReader::Outcome::Value, "the text reads back as a value");
  const std::string again = FormatSingle(back.value);
  if (again != text) {
    const double power = std::fabs(std::strtod(text.c_str(), nullptr));
    const double below = power - std::fabs(static_cast<double>(back.value));
    check(Digits(text) == "1" && below > 5e-8 * power && Digits(again) == "9999999",
          "the value read back prints as the same text, unless below a power of ten");
    check(FormatSingle(AnswerReader::convertSingle(again).value) == again,
          "below a power of ten: the nines read back as themselves");
  }
  if (ExactInSevenDigits(v)) check(back.value == v, "an exact text reads back as the same Single");
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data + at, 4);
    const float v = std::bit_cast<float>(bits);
    if (std::isfinite(v)) CheckRoundTrip(v);
  }
  return 0;
}
