#include "services/ResolveFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "services/RunTimeError.h"
#include "tests/support/ErrorNumbers.h"

namespace zarn {

namespace {

// The resolved name, opened within the current directory, or the run-time error.
using Outcome = std::variant<std::string, ErrorNumber>;

Outcome Resolve(std::string_view name) {
  try {
    return ResolveFileName(name);
  } catch (const RunTimeError& e) {
    return e.number;
  }
}

TEST(ResolveFileNameTest, AbbreviationDecidesTheApplicationFile) {
  const struct {
    std::string abbreviation;
    Outcome expected;
  } cases[] = {
      {"mo", "MO-ZARN.APP"},
      {"M1", "M1-ZARN.APP"},
      {"m ", "M -ZARN.APP"},
      {"\x82x", "\xC3\xA9X-ZARN.APP"},  // CP437 e-acute, not upper-cased
      {"m.", ErrorNumber::BadFileName},
      {".m", ErrorNumber::BadFileName},
      {"..", ErrorNumber::BadFileName},
      {"*m", ErrorNumber::BadFileName},
      {"m?", ErrorNumber::BadFileName},
      {"<m", ErrorNumber::BadFileName},
      {"m|", ErrorNumber::BadFileName},
      {"m\x01", ErrorNumber::BadFileName},
      {":m", ErrorNumber::BadFileName},  // a colon only as a drive prefix
      // The name may not leave the current directory.
      {"/m", ErrorNumber::BadFileName},
      {"\\m", ErrorNumber::BadFileName},
      {"m/", ErrorNumber::BadFileName},
      {".\\", ErrorNumber::BadFileName},
      {"q:", ErrorNumber::DeviceUnavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Resolve(c.abbreviation + "-ZARN.APP"), c.expected) << c.abbreviation;
  }
}

// "." and ".." would name a directory, not a file in this one.
TEST(ResolveFileNameTest, NameMustNameAFileOfItsOwn) {
  for (const std::string_view name : {".", "..", ""})
    EXPECT_EQ(Resolve(name), Outcome{ErrorNumber::BadFileName}) << name;
  EXPECT_EQ(Resolve("con"), Outcome{"CON"});
}

}  // namespace

}  // namespace zarn
