#include "presentation/SignOff.h"

#include <array>
#include <string>
#include <string_view>

#include "presentation/ConsoleChannel.h"

namespace zarn {

namespace {

// `pads` delay pads, then, unless `letter` is 0, that letter in `column` of the credit's row.
struct Step {
  int pads = 0;
  char letter = 0;
  int column = 0;
};
using Frame = std::array<Step, 3>;

// The reveal, one line per frame.
constexpr Frame kFrames[] = {
    {{{0, 'c', 18}, {7}}},
    {{{3, 'o', 19}, {10, '.', 62}, {1}}},
    {{{9, 'd', 20}, {5}}},
    {{{5, 's', 61}, {9}}},
    {{{1, 'e', 21}, {10, 'n', 60}, {1}}},
    {{{9, 'd', 22}, {5}}},
    {{{5, 'o', 59}, {9}}},
    {{{1, 'i', 58}, {10, 'b', 24}, {1}}},
    {{{9, 't', 57}, {5}}},
    {{{5, 'y', 25}, {9}}},
    {{{1, 'c', 56}, {10, 'u', 55}, {1}}},
    {{{9, 'v', 27}, {5}}},
    {{{5, 'd', 54}, {9}}},
    {{{1, 'e', 28}, {10, 'o', 53}, {1}}},
    {{{9, 'x', 29}, {5}}},
    {{{5, 'r', 52}, {9}}},
    {{{1, 'a', 30}, {10, 'p', 51}, {1}}},
    {{{9, 'a', 32}, {5}}},
    {{{5, 'n', 49}, {9}}},
    {{{1, 'n', 33}, {10, 'r', 48}, {1}}},
    {{{9, 'd', 34}, {5}}},
    {{{5, 'a', 47}, {9}}},
    {{{1, 'z', 46}, {10, 't', 36}, {1}}},
    {{{9, 'a', 37}, {7}}},
    {{{3, 'f', 44}, {10, 'r', 38}}},
    {{{10, 'o', 43}, {4}}},
    {{{6, 'v', 39}, {8}}},
    {{{2, 'e', 40}, {10, 'l', 41}, {3}}},
    {{{7}}},
};

constexpr int kCreditColumn = 18;
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kPad = "\x1b[s";
constexpr std::string_view kDarkGrey = "\x1b[0;1;30m";
constexpr std::string_view kLightGrey = "\x1b[0m";

// The cursor move from column `from` to column `to` on the same row.
std::string Move(int from, int to) {
  if (to == from) return {};
  return "\x1b[" + std::to_string(to > from ? to - from : from - to) + (to > from ? 'C' : 'D');
}

}  // namespace

std::vector<std::string> SignOffLines() {
  std::vector<std::string> lines;
  // Every line starts at column 1 of the row below the credit (the previous line's CR LF)
  // and first goes back to where the previous line's last letter left the cursor.
  int column = kCreditColumn;
  for (const Frame& frame : kFrames) {
    std::string line;
    if (lines.empty()) {
      line += Move(1, column);
      line += kDarkGrey;
    } else {
      line += kUp;
      line += Move(1, column);
    }
    for (const Step& step : frame) {
      for (int i = 0; i < step.pads; ++i) line += kPad;
      if (step.letter == 0) continue;
      line += Move(column, step.column);
      line += step.letter;
      column = step.column + 1;
    }
    lines.push_back(std::move(line));
  }
  lines.back() += kLightGrey;
  return lines;
}

void SignOff(Machine& m) {
  const int channel = ConsoleChannel::open(m);
  for (const std::string& line : SignOffLines()) ConsoleChannel::writeLine(m, channel, line);
  ConsoleChannel::close(m, channel);
}

}  // namespace zarn
