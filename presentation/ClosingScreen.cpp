#include "presentation/ClosingScreen.h"

#include <iterator>

#include "presentation/ArtFile.h"
#include "presentation/ConsoleChannel.h"

namespace zarn {

namespace ClosingScreen {

namespace {

constexpr std::size_t kLogoRows = 5;

// Each rule is 80 hyphens, so the console's wrap ends its row: the first continues with the
// group's line on row 7, the second leaves row 9 empty before its own line end.
constexpr std::string_view kRulesAndText[] = {
    "\x1b[0m--------------------------------------------------------------------------------"
    "\x1b[31C\x1b[0;1mzarn, in nine five.",
    "\x1b[0m--------------------------------------------------------------------------------",
    "\x1b[13C..now that you are finished with that, zip up the",
    "\x1b[9Cfile XX-zarn.app (XX being your handle), along with some",
    "\x1b[9C                    samples of your work..",
    "",
};
constexpr std::string_view kUploadLine = "\x1b[13Cplease upload the zipped file to plOx, at ";

}  // namespace

std::vector<std::string> lines() {
  std::vector<std::string> all;
  for (const std::string_view line : ArtLines(EmbeddedArt("ClosingLogo.ans"), kLogoRows))
    all.emplace_back(line);
  all.insert(all.end(), std::begin(kRulesAndText), std::end(kRulesAndText));
  all.push_back(std::string(kUploadLine) + std::string(BoardDialUpNumber));
  all.emplace_back();
  return all;
}

void draw(Machine& m, int channel) {
  for (const std::string& line : lines()) ConsoleChannel::writeLine(m, channel, line);
}

}  // namespace ClosingScreen

}  // namespace zarn
