#include "services/FormatSingle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zarn {

namespace {

// A non-negative integer as decimal digits, least significant first. A float's value and the
// rounding bias below are finite decimals, so the digits are computed exactly.
using Digits = std::vector<std::uint8_t>;

Digits DigitsOf(std::uint32_t v) {
  Digits d;
  for (; v != 0; v /= 10) d.push_back(static_cast<std::uint8_t>(v % 10));
  return d;
}

void Multiply(Digits& d, unsigned factor, int times) {
  for (int t = 0; t < times; ++t) {
    unsigned carry = 0;
    for (std::uint8_t& digit : d) {
      const unsigned x = digit * factor + carry;
      digit = static_cast<std::uint8_t>(x % 10);
      carry = x / 10;
    }
    for (; carry != 0; carry /= 10) d.push_back(static_cast<std::uint8_t>(carry % 10));
  }
}

// Sixteen significant digits of a magnitude, and k with 0.1 <= magnitude / 10^k < 1.
struct SixteenDigits {
  std::string digits;
  int k;
};

// magnitude / 10^k + 922 * 2^-64, cut after sixteen digits. The bias is just under half a unit
// of the sixteenth digit, so this rounds to sixteen digits with an exact half going down.
SixteenDigits FirstSixteenDigits(float magnitude) {
  // magnitude = mantissa * 2^binaryExponent = value * 10^decimalExponent, exactly.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t mantissa = (bits & 0x7FFFFFu) | (biased != 0 ? 0x800000u : 0u);
  const int binaryExponent = (biased != 0 ? static_cast<int>(biased) : 1) - 150;
  Digits value = DigitsOf(mantissa);
  int decimalExponent = 0;
  if (binaryExponent >= 0) {
    Multiply(value, 2, binaryExponent);
  } else {
    Multiply(value, 5, -binaryExponent);  // m * 2^-e = m * 5^e * 10^-e
    decimalExponent = binaryExponent;
  }
  int k = static_cast<int>(value.size()) + decimalExponent;

  // The fraction's digits after the point, most significant first, with the bias
  // 922 * 2^-64 = 922 * 5^64 * 10^-64 added.
  constexpr int kBiasPlaces = 64;
  Digits bias = DigitsOf(922);
  Multiply(bias, 5, kBiasPlaces);
  std::vector<std::uint8_t> fraction(std::max<std::size_t>(value.size(), kBiasPlaces), 0);
  std::reverse_copy(value.begin(), value.end(), fraction.begin());
  unsigned carry = 0;
  for (std::size_t place = fraction.size(); place-- > 0;) {
    unsigned sum = fraction[place] + carry;
    if (place < kBiasPlaces) {
      const std::size_t biasDigit = kBiasPlaces - 1 - place;
      if (biasDigit < bias.size()) sum += bias[biasDigit];
    }
    fraction[place] = static_cast<std::uint8_t>(sum % 10);
    carry = sum / 10;
  }

  SixteenDigits r{std::string(16, '0'), k};
  if (carry != 0) {  // the sum reached 1: the digits are 1 followed by zeros, one place up
    r.digits[0] = '1';
    ++r.k;
  } else {
    for (std::size_t i = 0; i < r.digits.size(); ++i)
      r.digits[i] = static_cast<char>('0' + fraction[i]);
  }
  return r;
}

// Drops trailing zeros (one digit at least stays), adding one to the exponent for each.
void DropTrailingZeros(std::string& d, int& e) {
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++e;
  }
}

}  // namespace

std::string FormatSingle(float value) {
  if (value == 0.0f) return " 0";
  std::string text(1, std::signbit(value) ? '-' : ' ');

  auto [d, k] = FirstSixteenDigits(std::fabs(value));
  int e = k - 16;
  DropTrailingZeros(d, e);

  // Seven digits, rounded by the eighth alone.
  if (d.size() > 7) {
    const bool up = d[7] >= '5';
    e += static_cast<int>(d.size()) - 7;
    d.resize(7);
    for (std::size_t i = 7; up && i-- > 0;) {
      if (d[i] != '9') {
        ++d[i];
        break;
      }
      d[i] = '0';
      if (i == 0) d.insert(d.begin(), '1');
    }
    DropTrailingZeros(d, e);
  }

  const int n = static_cast<int>(d.size());
  const int p = e + n;  // digits before the point
  if (p <= 7 && e >= -7) {
    if (p > 0) {
      text += d.substr(0, static_cast<std::size_t>(std::min(p, n)));
      text.append(static_cast<std::size_t>(std::max(p - n, 0)), '0');
      if (n > p) text.append(".").append(d, static_cast<std::size_t>(p));
    } else {
      text += '.';
      text.append(static_cast<std::size_t>(-p), '0');
      text += d;
    }
    return text;
  }

  text += d[0];
  if (n > 1) text.append(".").append(d, 1);
  const int exponent = p - 1;
  text += exponent < 0 ? "E-" : "E+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

}  // namespace zarn
