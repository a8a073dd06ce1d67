#include "presentation/TitleScreen.h"

#include <iterator>

#include "presentation/ArtFile.h"
#include "presentation/ConsoleChannel.h"

namespace zarn {

namespace TitleScreen {

namespace {

constexpr std::size_t kArtRows = 10;

// Rows 11-12: the first rule, 80 columns with the foot of the drawing's first letter in
// brown (columns 25-29), whose wrap carries the banner onto the next row at column 21.
// Rows 13-14: the second rule, 80 columns, with the ornament's ":" below its "Z".
constexpr std::string_view kFixedLines[] = {
    "\x1b[0;1;30m-\xc4\xc4\xc4-\xb0\xc4\xc4\xc4\xc4\xc4--\xc4\xc4\xc4-\xc4\xc4\xc4\xc4 - "
    "\x1b[0;33m\xdf\xdf\xdf  \x1b[0;1;30m--\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4-\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xb0\xc4\xc4\xc4--\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4-\xc4\xc4\xc4\x1b[20C\x1b[0m(\x1b[0;1;31mzArn\x1b[0m)application "
    "generator v1.0 by vexa",
    "\x1b[0;1;30m\xc4\xc4--\xc4\xc4\xc4\xc4-\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4-\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4Z\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4--\xc4 \xc4-\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4:\xc4\xc4\xc4\xc4\xc4"
    "\xc4-\xc4\xc4\xc4\xc4\x1b[37C:",
    "\x1b[37C.",
    "",
};

}  // namespace

std::vector<std::string_view> lines() {
  std::vector<std::string_view> all = ArtLines(EmbeddedArt("TitleArt.ans"), kArtRows);
  all.insert(all.end(), std::begin(kFixedLines), std::end(kFixedLines));
  return all;
}

void feed(Machine& m, int channel) {
  for (const std::string_view line : lines()) ConsoleChannel::writeLine(m, channel, line);
}

}  // namespace TitleScreen

}  // namespace zarn
