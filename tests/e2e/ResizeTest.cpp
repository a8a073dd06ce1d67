#include <optional>
#include <string>

#include "tests/support/PtyScreen.h"

namespace {

// The one row that holds anything, if exactly one does.
std::optional<int> OnlyRowInUse(const PtyScreen& pty) {
  std::optional<int> found;
  for (int row = 1; row <= PtyScreen::kRows; ++row) {
    if (pty.row(row).empty()) continue;
    if (found) return std::nullopt;
    found = row;
  }
  return found;
}

TEST(Resize, ATooSmallTerminalShowsOneLineAndTheFullSizeGetsTheWholeScreenBack) {
  PtyScreen pty;
  pty.start();
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));

  pty.resize(20, 60);
  ASSERT_TRUE(pty.waitFor([&] { return OnlyRowInUse(pty).has_value(); },
                          "a one-line request in place of the screen"));
  const int request = *OnlyRowInUse(pty);

  pty.resize(PtyScreen::kRows, PtyScreen::kCols);
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  EXPECT_EQ(pty.text(12, 21, 40), "(zArn)application generator v1.0 by vexa");
  EXPECT_EQ(pty.text(13, 38, 1), "Z");
  EXPECT_EQ(pty.text(request, 1, 19), std::string(19, ' ')) << "the request is painted over";

  pty.type(" ");
  EXPECT_TRUE(pty.waitForPrompt("handle: ")) << "the key wait goes on after the resizes";
}

}  // namespace
