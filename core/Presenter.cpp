#include "core/Presenter.h"

#include <utility>

namespace zarn {

void Presenter::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  tooSmall_ = cols < TextScreen::kCols || rows < TextScreen::kRows;
  repaintDue_ = true;
}

std::string_view Presenter::frame(const TextScreen& screen, std::span<const ScrollEvent> scrolls) {
  if (!repaintDue_ && !bellDue_ && shownVersion_ == screen.version()) return {};
  const std::optional<std::uint64_t> shown = std::exchange(shownVersion_, screen.version());
  bytes_.clear();
  if (bellDue_) bytes_ += '\a';
  bellDue_ = false;
  if (repaintDue_) {
    paintWhole(screen);
  } else if (!tooSmall_) {
    renderer_.update(FrameOf(screen, shown), scrolls, bytes_);
  }
  return bytes_;
}

void Presenter::paintWhole(const TextScreen& screen) {
  std::string whole =
      tooSmall_ ? renderer_.enlargeRequest(cols_, rows_) : renderer_.repaint(FrameOf(screen));
  // Taken as it is where nothing comes before it (a bell does), not copied.
  if (bytes_.empty()) {
    bytes_ = std::move(whole);
  } else {
    bytes_ += whole;
  }
  // The request stays until a resize; a screen shown in full is kept up by updates.
  repaintDue_ = false;
}

}  // namespace zarn
