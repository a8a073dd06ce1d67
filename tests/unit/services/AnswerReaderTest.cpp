#include "services/AnswerReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

using AnswerReader::Outcome;

struct TextCase {
  std::string_view line;
  std::optional<std::string_view> answer;  // nothing: malformed
};

TEST(ConvertText, Table) {
  const TextCase cases[] = {
      {"", ""},
      {"  abc  ", "abc"},
      {"\t\nabc", "abc"},
      {"a , b", std::nullopt},
      {"abc,", std::nullopt},
      {"\"a, b\"", "a, b"},
      {"  \" x \"  ", " x "},
      {"\"abc  ", "abc  "},
      {"\"ab\"c", std::nullopt},
      {"say \"hi\"", "say \"hi\""},
      {"\"\"", ""},
  };
  for (const TextCase& c : cases) {
    const std::optional<std::string> got = AnswerReader::convertText(c.line);
    ASSERT_EQ(got.has_value(), c.answer.has_value()) << '[' << c.line << ']';
    if (got) {
      EXPECT_EQ(*got, *c.answer) << '[' << c.line << ']';
    }
  }
}

struct SingleCase {
  std::string_view line;
  Outcome outcome;
  float value = 0.0f;  // compared bit for bit with Outcome::Value
};

constexpr Outcome kValue = Outcome::Value;
constexpr Outcome kMalformed = Outcome::Malformed;
constexpr Outcome kOverflow = Outcome::Overflow;
constexpr Outcome kTypeMismatch = Outcome::TypeMismatch;

TEST(ConvertSingle, Table) {
  const SingleCase cases[] = {
      // No digits, and all-zero digits whatever the sign: +0.
      {"", kValue, 0.0f},
      {"   ", kValue, 0.0f},
      {"+", kValue, 0.0f},
      {"-", kValue, 0.0f},
      {".", kValue, 0.0f},
      {"-0", kValue, 0.0f},
      {"-0.000e5", kValue, 0.0f},
      // Decimal forms, blanks anywhere inside, suffixes directly or after blanks.
      {"42", kValue, 42.0f},
      {" 42 ", kValue, 42.0f},
      {"+42", kValue, 42.0f},
      {"42!", kValue, 42.0f},
      {"42#", kValue, 42.0f},
      {"42 %", kValue, 42.0f},
      {"42&", kValue, 42.0f},
      {"- 5", kValue, -5.0f},
      {"1 000", kValue, 1000.0f},
      {"\t4\r2\n", kValue, 42.0f},
      {"2.5!", kValue, 2.5f},
      {"25E-1", kValue, 2.5f},
      {".25e1", kValue, 2.5f},
      {"0.25D+1", kValue, 2.5f},
      {"1 . 5 e 1", kValue, 15.0f},
      {"3.", kValue, 3.0f},
      {"0.1", kValue, 0.1f},
      {"1e", kValue, 1.0f},
      {"1E+", kValue, 1.0f},
      {"1d", kValue, 1.0f},
      {"-32768%", kValue, -32768.0f},
      {"2147483647&", kValue, 2147483648.0f},
      // Malformed lines.
      {"1,000", kMalformed},
      {"5 pieces", kMalformed},
      {"abc", kMalformed},
      {"12abc", kMalformed},
      {"1.2.3", kMalformed},
      {"5-", kMalformed},
      {"$5", kMalformed},
      {"1E400x", kMalformed},
      {std::string_view("5\0", 2), kMalformed},
      // Integer suffixes on what is not an integer of their range.
      {"2.5%", kTypeMismatch},
      {"70000%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"1.5&", kTypeMismatch},
      {"1e3%", kTypeMismatch},
      {"3.%", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
      // The edge of the Single range.
      {"3.4028235E+38", kValue, FLT_MAX},
      {"3.4028236E+38", kOverflow},
      {"-3.4028236E+38", kOverflow},
      {"1E39", kOverflow},
      {"1E400", kOverflow},
      {"1E99999", kOverflow},
      {"1E400%", kOverflow},
      // Below it: subnormals, then zero, without a message.
      {"1.1754942E-38", kValue, std::bit_cast<float>(0x007FFFFFu)},
      {"1E-45", kValue, std::bit_cast<float>(0x00000001u)},
      {"7.1E-46", kValue, std::bit_cast<float>(0x00000001u)},
      {"7E-46", kValue, 0.0f},
      {"1E-46", kValue, 0.0f},
      {"1E-400", kValue, 0.0f},
      {"1E-99999", kValue, 0.0f},
      // 1 + 2^-24 = 1.000000059604644775390625 is the midpoint between the Singles 1 and
      // 1 + 2^-23. This line lies 2.46e-17 above it, less than half the spacing of doubles
      // there (2^-53 = 1.11e-16), so its nearest double is the midpoint itself, which ties to
      // the even Single 1. Rounded straight to a Single it would be 1 + 2^-23.
      {"1.0000000596046448", kValue, 1.0f},
      // Only 18 significant digits count: all of these digits lie just above the double
      // midpoint 1 + 2^-24 + 2^-53 (giving 1 + 2^-23), the first 18 just below it (giving 1).
      {"1.000000059604644887", kValue, 1.0f},
      {"1000000059604644887E-18", kValue, 1.0f},
      // Hexadecimal and octal: 16-bit below 65536 without '&', else 32-bit.
      {"&H10", kValue, 16.0f},
      {"&hff", kValue, 255.0f},
      {"&O17", kValue, 15.0f},
      {"&17", kValue, 15.0f},
      {"&HFFFF", kValue, -1.0f},
      {"&H8000", kValue, -32768.0f},
      {"&H7FFF", kValue, 32767.0f},
      {"&HFFFF&", kValue, 65535.0f},
      {"&H10000", kValue, 65536.0f},
      {"&HFFFFFFFF", kValue, -1.0f},
      {"&H80000000", kValue, -2147483648.0f},
      {"&H-10", kValue, -16.0f},
      {"&-17", kValue, -15.0f},
      {"&H000000000010", kValue, 16.0f},
      {"&H", kValue, 0.0f},
      {" &H10% ", kValue, 16.0f},
      {"&H1G", kMalformed},
      {"&O8", kMalformed},
      {"&H 10", kMalformed},
      {"&H10 %", kMalformed},
      {"&H10000%", kTypeMismatch},
      {"&H100000000", kOverflow},
      {"&O77777777777", kOverflow},
  };
  for (const SingleCase& c : cases) {
    const AnswerReader::SingleConversion got = AnswerReader::convertSingle(c.line);
    ASSERT_EQ(got.outcome, c.outcome) << '[' << c.line << ']';
    if (c.outcome == kValue) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.value), std::bit_cast<std::uint32_t>(c.value))
          << '[' << c.line << "] gave " << got.value;
    }
  }
}

// The screen after asking: each row's text without its trailing blanks.
std::vector<std::string> Rows(const MemoryMachine& mm, int count) {
  std::vector<std::string> rows;
  for (int r = 1; r <= count; ++r) {
    std::string row = mm.row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

struct AskCase {
  std::string_view typed;  // the lines typed, each ended by Enter
  float answer;
  std::vector<std::string> rows;
};

TEST(AskSingle, RejectedAnswersAreRedoneOnTheNextRows) {
  const AskCase cases[] = {
      {"1E39\r7\r", 7.0f, {"ac: 1E39", "", "Overflow", "Redo from start", "ac: 7", ""}},
      {"2.5%\r\r", 0.0f, {"ac: 2.5%", "", "Type mismatch", "Redo from start", "ac:", ""}},
      {"12abc\r-3\r", -3.0f, {"ac: 12abc", "", "Redo from start", "ac: -3", ""}},
  };
  for (const AskCase& c : cases) {
    MemoryMachine mm;
    mm.keys.addBytes(c.typed);
    EXPECT_EQ(AnswerReader::askSingle(mm.machine, "ac: "), c.answer) << c.typed;
    EXPECT_EQ(Rows(mm, static_cast<int>(c.rows.size())), c.rows) << c.typed;
    EXPECT_EQ(mm.machine.screenWriter.position(),
              (WriterPosition{static_cast<int>(c.rows.size()), 1}))
        << c.typed;
  }
}

TEST(AskText, ARedoneQuestionStartsWithAnEmptyLine) {
  MemoryMachine mm;
  // Enter alone on the redone question: the rejected text is not offered again.
  mm.keys.addBytes("a,b\r\r");
  EXPECT_EQ(AnswerReader::askText(mm.machine, "handle? "), "");
  EXPECT_EQ(Rows(mm, 5),
            (std::vector<std::string>{"handle? a,b", "", "Redo from start", "handle?", ""}));
}

}  // namespace

}  // namespace zarn
