#pragma once
#include <string>

namespace zarn {

// The text form of a Single as an item of an output line: a sign position (blank or "-"),
// then at most seven significant digits in fixed-point or exponent notation. No trailing
// blank; a number item is this text followed by one blank.
std::string FormatSingle(float value);

}  // namespace zarn
