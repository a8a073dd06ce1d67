#include "services/AnswerReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "services/LineEditor.h"
#include "services/Machine.h"
#include "services/RunTimeError.h"

namespace zarn {

namespace AnswerReader {
namespace {

constexpr std::string_view kRedoFromStart = "Redo from start";

bool IsTextBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool IsNumberBlank(char c) {
  return IsTextBlank(c) || c == '\r';
}
bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSuffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of c as a digit of the base, or -1.
int DigitValue(char c, int base) {
  const char u = Upper(c);
  int v = -1;
  if (IsDecimalDigit(u)) v = u - '0';
  if (u >= 'A' && u <= 'F') v = u - 'A' + 10;
  return v < base ? v : -1;
}

// A read position in the line. peek() gives '\0' past the end, which matches no character
// the rules look for, so a NUL byte in the line is simply left over.
class Scanner {
 public:
  explicit Scanner(std::string_view line) : line_(line) {}
  bool atEnd() const { return pos_ >= line_.size(); }
  char peek() const { return atEnd() ? '\0' : line_[pos_]; }
  char next() { return line_[pos_++]; }
  bool take(char c) {
    if (atEnd() || Upper(line_[pos_]) != c) return false;
    ++pos_;
    return true;
  }
  void skipNumberBlanks() {
    while (!atEnd() && IsNumberBlank(line_[pos_])) ++pos_;
  }
  char takeSuffix() { return IsSuffix(peek()) ? next() : '\0'; }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

SingleConversion Accepted(float v) {
  return {Outcome::Value, v};
}
SingleConversion Rejected(Outcome o) {
  return {o, 0.0f};
}

// Half an ulp above FLT_MAX: from here a double rounds to infinity as a float (the tie goes to
// the even neighbour, 2^128).
constexpr double kSingleOverflow = 0x1.ffffffp127;

// Whether an integer value meets the '%' or '&' suffix.
bool FitsSuffix(double v, char suffix) {
  if (suffix == '%') return v >= -32768.0 && v <= 32767.0;
  if (suffix == '&') return v >= -2147483648.0 && v <= 2147483647.0;
  return true;
}

constexpr std::size_t kSignificantDigits = 18;
constexpr int kExponentLimit = 32767;

// Sign, digits with at most one point, an optional E or D exponent and a suffix, blanks
// allowed anywhere in between.
SingleConversion ConvertDecimal(Scanner& s) {
  const bool negative = s.take('-');
  if (!negative) s.take('+');

  std::string significand;  // at most kSignificantDigits, no leading zero
  int scale = 0;            // the power of ten of the significand's last digit
  bool point = false;
  for (;;) {
    s.skipNumberBlanks();
    const char c = s.peek();
    if (c == '.' && !point) {
      point = true;
    } else if (IsDecimalDigit(c)) {
      if (significand.empty() && c == '0') {
        if (point) --scale;  // a zero before the first significant digit
      } else if (significand.size() < kSignificantDigits) {
        significand.push_back(c);
        if (point) --scale;
      } else if (!point) {
        ++scale;  // beyond the significand a digit before the point still counts
      }
    } else {
      break;
    }
    s.next();
  }

  bool exponentLetter = false;
  int exponent = 0;
  s.skipNumberBlanks();
  if (s.take('E') || s.take('D')) {
    exponentLetter = true;
    s.skipNumberBlanks();
    const bool negativeExponent = s.take('-');
    if (!negativeExponent) s.take('+');
    for (s.skipNumberBlanks(); IsDecimalDigit(s.peek()); s.skipNumberBlanks())
      exponent = std::min(exponent * 10 + (s.next() - '0'), kExponentLimit);
    if (negativeExponent) exponent = -exponent;
  }

  s.skipNumberBlanks();
  const char suffix = s.takeSuffix();
  s.skipNumberBlanks();
  if (!s.atEnd()) return Rejected(Outcome::Malformed);

  double magnitude = 0.0;
  if (!significand.empty()) {
    // significand × 10^(scale + exponent), correctly rounded to the nearest double
    std::array<char, kSignificantDigits + 16> text{};
    char* end = std::copy(significand.begin(), significand.end(), text.begin());
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size(), scale + exponent).ptr;
    if (std::from_chars(text.data(), end, magnitude).ec == std::errc::result_out_of_range) {
      const int leadingPower = static_cast<int>(significand.size()) - 1 + scale + exponent;
      if (leadingPower >= 0) return Rejected(Outcome::Overflow);
      magnitude = 0.0;
    }
    if (magnitude >= kSingleOverflow) return Rejected(Outcome::Overflow);
  }

  // All-zero digits are +0 whatever the sign.
  const double v = negative && !significand.empty() ? -magnitude : magnitude;
  const bool integerOnly = suffix == '%' || suffix == '&';
  if (integerOnly && (point || exponentLetter)) return Rejected(Outcome::TypeMismatch);
  if (!FitsSuffix(v, suffix)) return Rejected(Outcome::TypeMismatch);
  return Accepted(static_cast<float>(v));
}

// &H hexadecimal, &O octal, or & and octal digits; no blanks inside, the suffix directly.
SingleConversion ConvertRadix(Scanner& s) {
  s.next();  // the '&'
  int base = 8;
  if (s.take('H'))
    base = 16;
  else
    s.take('O');
  const bool negative = s.take('-');

  std::uint64_t digits = 0;
  bool beyond32Bits = false;
  for (int d = DigitValue(s.peek(), base); d >= 0; d = DigitValue(s.peek(), base)) {
    s.next();
    if (!beyond32Bits) digits = digits * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    beyond32Bits = beyond32Bits || digits > 0xFFFFFFFFu;
  }
  const char suffix = s.takeSuffix();
  s.skipNumberBlanks();
  if (!s.atEnd()) return Rejected(Outcome::Malformed);
  if (beyond32Bits) return Rejected(Outcome::Overflow);

  std::int64_t v = 0;
  if (!negative && digits < 0x10000 && suffix != '&') {
    v = digits < 0x8000 ? static_cast<std::int64_t>(digits)
                        : static_cast<std::int64_t>(digits) - 0x10000;
  } else {
    const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0u - digits : digits);
    v = bits < 0x80000000u ? static_cast<std::int64_t>(bits)
                           : static_cast<std::int64_t>(bits) - 0x100000000;
  }
  if (!FitsSuffix(static_cast<double>(v), suffix)) return Rejected(Outcome::TypeMismatch);
  return Accepted(static_cast<float>(v));
}

// The prompt, the typed line and the line break after it.
std::string ReadAnswerLine(Machine& m, std::string_view prompt) {
  m.screenWriter.writeText(prompt);
  std::string line = LineEditor::readLine(m);
  m.screenWriter.endInputLine(line);
  return line;
}

// A rejected line: the error's message if there was one, then "Redo from start".
void Redo(ScreenWriter& w, Outcome outcome) {
  w.newLine();
  if (outcome != Outcome::Malformed) {
    w.writeText(ErrorMessage(outcome == Outcome::Overflow ? ErrorNumber::Overflow
                                                          : ErrorNumber::TypeMismatch));
    w.newLine();
  }
  w.writeText(kRedoFromStart);
  w.newLine();
}

}  // namespace

std::optional<std::string> convertText(std::string_view line) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < line.size() && IsTextBlank(line[i])) ++i;
  };
  skipBlanks();
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    std::string text(line.substr(i + 1, close - i - 1));
    i = close + 1;
    skipBlanks();
    if (i != line.size()) return std::nullopt;
    return text;
  }
  if (line.find(',', i) != std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(i);
  text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
  return std::string(text);
}

SingleConversion convertSingle(std::string_view line) {
  Scanner s(line);
  s.skipNumberBlanks();
  return s.peek() == '&' ? ConvertRadix(s) : ConvertDecimal(s);
}

std::string askText(Machine& m, std::string_view prompt) {
  for (;;) {
    if (std::optional<std::string> text = convertText(ReadAnswerLine(m, prompt))) return *text;
    Redo(m.screenWriter, Outcome::Malformed);
  }
}

float askSingle(Machine& m, std::string_view prompt) {
  for (;;) {
    const SingleConversion c = convertSingle(ReadAnswerLine(m, prompt));
    if (c.outcome == Outcome::Value) return c.value;
    Redo(m.screenWriter, c.outcome);
  }
}

}  // namespace AnswerReader

}  // namespace zarn
