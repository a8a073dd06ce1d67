#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Renderer.h"
#include "core/TextScreen.h"

namespace zarn {

// What a host sends to keep a terminal showing the screen it is handed: the whole frame first
// and after a resize, only the changes otherwise; while the window is smaller than 80x25 the
// request to enlarge it in place of the screen, once until the next resize; the bell with the
// next frame. Pure: the host writes the bytes.
class Presenter {
 public:
  explicit Presenter(const RenderOptions& options) : renderer_(options) {}

  // The window is cols x rows now: the next frame is painted in full.
  void resize(int cols, int rows);
  // What the terminal shows is unknown: the next frame is painted in full.
  void repaintAll() { repaintDue_ = true; }
  void bell() { bellDue_ = true; }
  // Whether the next frame sends something even if the screen has not changed.
  bool due() const { return repaintDue_ || bellDue_; }

  // The bytes that bring the terminal up to date with `screen`; `scrolls` are the screen's
  // scrolls since the last frame. Empty when there is nothing to send. They are the presenter's
  // own buffer, kept from one frame to the next: good until the next frame.
  [[gnu::hot]] std::string_view frame(const TextScreen& screen,
                                      std::span<const ScrollEvent> scrolls);

 private:
  // The whole screen after a resize or a repaint asked for, or in its place the request to
  // enlarge the window: rare (cold), kept apart from the update every key makes.
  [[gnu::cold]] void paintWhole(const TextScreen& screen);

  std::string bytes_;                          // the last frame's
  std::optional<std::uint64_t> shownVersion_;  // of the screen last presented
  bool repaintDue_ = true;
  bool bellDue_ = false;
  bool tooSmall_ = false;
  int cols_ = TextScreen::kCols;
  int rows_ = TextScreen::kRows;
  // Last: what comes before is read at every frame, the renderer's screens only in part.
  Renderer renderer_;
};

}  // namespace zarn
