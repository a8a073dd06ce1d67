#include "tests/support/BbsTerminalCheck.h"

#include "tests/support/BbsTerminalLine.h"

namespace zarn {

std::string BbsTerminalProblems(std::string_view bytes, bool utf8) {
  BbsTerminalLine line(utf8);
  line.feed(bytes);
  return line.problems();
}

}  // namespace zarn
