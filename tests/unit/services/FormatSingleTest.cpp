#include "services/FormatSingle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <string_view>

namespace zarn {

namespace {

struct Case {
  float value;
  std::string_view text;
};

TEST(FormatSingle, Table) {
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {7.0f, " 7"},
      {-3.0f, "-3"},
      {100.0f, " 100"},
      {2.5f, " 2.5"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {0.1f, " .1"},
      {1.1f, " 1.1"},
      {3.14159265f, " 3.141593"},
      {123456.7f, " 123456.7"},
      {1234567.0f, " 1234567"},
      {1000000.0f, " 1000000"},
      {12345678.0f, " 1.234568E+07"},
      {1E+20f, " 1E+20"},
      {3.402823E+38f, " 3.402823E+38"},
      {0.0001f, " .0001"},
      {-0.0001f, "-.0001"},
      {0.0012345f, " .0012345"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.000123456789f, " 1.234568E-04"},
      {0.00000005f, " 5E-08"},
      // The Single nearest 1.0000005 is 1.00000047683716: its eighth digit is 4.
      {1.0000005f, " 1"},
      // Halves round away from zero by the eighth digit, carrying through the prefix.
      {1234568.5f, " 1234569"},
      {-1234568.5f, "-1234569"},
      {1999999.5f, " 2000000"},
      {9999999.0f, " 9999999"},
      // The Single nearest .01 is .00999999977648: all seven digits carry over.
      {0.01f, " .01"},
      {10000000.0f, " 1E+07"},
      // 16777217 is not a Single; the nearest is 16777216.
      {16777217.0f, " 1.677722E+07"},
      {FLT_MAX, " 3.402823E+38"},
      {-FLT_MAX, "-3.402823E+38"},
      {FLT_MIN, " 1.175494E-38"},
      {std::bit_cast<float>(0x007FFFFFu), " 1.175494E-38"},
      {std::bit_cast<float>(0x00000001u), " 1.401298E-45"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatSingle(c.value), c.text)
        << "bits " << std::hex << std::bit_cast<unsigned>(c.value);
}

}  // namespace

}  // namespace zarn
