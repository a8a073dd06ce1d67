#include "core/ConsoleDevice.h"

#include <algorithm>
#include <cstddef>

namespace zarn {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

constexpr std::uint8_t kForeground = 0x07;
constexpr std::uint8_t kIntensity = 0x08;
constexpr std::uint8_t kBackground = 0x70;

// The bytes that are no glyph.
constexpr bool isControl(std::uint8_t b) {
  return b == kEsc || b == '\r' || b == '\n' || b == kBel;
}

constexpr bool isFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

}  // namespace

const ConsoleDevice::CsiEntry ConsoleDevice::kCsiTable[] = {
    {'A', &ConsoleDevice::cursorUp},     {'C', &ConsoleDevice::cursorForward},
    {'D', &ConsoleDevice::cursorBack},   {'m', &ConsoleDevice::selectRendition},
    {'s', &ConsoleDevice::savePosition},
};

int ConsoleDevice::Params::param(int i, int fallback) const {
  if (i < 0 || i >= std::min(count, kMaxParams) || value[i] == 0) return fallback;
  return value[i];
}

void ConsoleDevice::feed(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  feed(std::string_view(&c, 1));
}

void ConsoleDevice::feed(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    switch (state_) {
      case State::Ground:
        at = ground(bytes, at);
        break;
      case State::Escape:
        at = escape(bytes, at);
        break;
      case State::Csi:
        at = csi(bytes, at);
        break;
    }
  }
}

bool ConsoleDevice::atStart() const {
  return state_ == State::Ground && attr_ == kForeground && screen_.cursor() == Position{1, 1};
}

void ConsoleDevice::take(const Drawn& drawn) {
  for (const DrawnRun& run : drawn.runs)
    screen_.put(run.row, run.col, drawn.cells.subspan(run.first, run.length));
  screen_.setCursor(drawn.cursor);
  attr_ = drawn.attribute;
  if (drawn.saved) saved_ = drawn.saved;
}

// BEL is taken without a sound or a glyph: the console has no speaker of its own here (the
// program's bell goes to the host directly), and a dot drawn for it would be a mark the
// console never meant to show. Every other byte is a glyph, and a run of them is drawn as one.
std::size_t ConsoleDevice::ground(std::string_view bytes, std::size_t at) {
  switch (static_cast<std::uint8_t>(bytes[at])) {
    case kEsc:
      state_ = State::Escape;
      return at + 1;
    case '\r':
      screen_.setCursor({screen_.cursor().row, 1});
      return at + 1;
    case '\n':
      lineFeed();
      return at + 1;
    case kBel:
      return at + 1;
    default:
      break;
  }
  std::size_t end = at + 1;
  while (end < bytes.size() && !isControl(static_cast<std::uint8_t>(bytes[end]))) ++end;
  return at + draw(bytes.substr(at, end - at));
}

// An ESC without "[" starts one of the other escape sequences (intermediate bytes, then a final
// byte); it is consumed whole so no half of it lands on the screen. A control or non-ASCII
// byte cannot belong to it: the escape is dropped and the byte taken as it is.
std::size_t ConsoleDevice::escape(std::string_view bytes, std::size_t at) {
  const auto byte = static_cast<std::uint8_t>(bytes[at]);
  if (byte == '[') {
    state_ = State::Csi;
    params_ = Params{};
    foreign_ = false;
  } else if (byte == kEsc || (byte >= 0x20 && byte <= 0x2F)) {
    // stays in the escape
  } else if (byte >= 0x30 && byte <= 0x7E) {
    state_ = State::Ground;
  } else {
    state_ = State::Ground;
    return at;
  }
  return at + 1;
}

std::size_t ConsoleDevice::csi(std::string_view bytes, std::size_t at) {
  for (; at < bytes.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte >= '0' && byte <= '9') {
      if (params_.count <= kMaxParams) {
        int& v = params_.value[params_.count - 1];
        v = std::min(v * 10 + (byte - '0'), kMaxParamValue);
      }
    } else if (byte == ';') {
      if (params_.count <= kMaxParams) ++params_.count;
    } else if (byte >= 0x20 && byte <= 0x3F) {
      foreign_ = true;
    } else if (isFinal(byte)) {
      state_ = State::Ground;
      if (!foreign_) dispatch(byte);
      return at + 1;
    } else if (byte == kEsc) {
      state_ = State::Escape;
      return at + 1;
    } else {
      // A cut-off sequence must not swallow the text after it.
      state_ = State::Ground;
      return at;
    }
  }
  return at;
}

void ConsoleDevice::dispatch(std::uint8_t final) {
  for (const CsiEntry& e : kCsiTable) {
    if (e.final == final) {
      (this->*e.handle)(params_);
      return;
    }
  }
}

// The cursor ends after the last glyph drawn, or wraps to the next row after one in the last
// column.
std::size_t ConsoleDevice::draw(std::string_view glyphs) {
  const Position cur = screen_.cursor();
  const std::size_t fit =
      std::min(glyphs.size(), static_cast<std::size_t>(TextScreen::kCols - cur.col + 1));
  screen_.put(cur.row, cur.col, glyphs.substr(0, fit), attr_);
  const int col = cur.col + static_cast<int>(fit);
  if (col <= TextScreen::kCols) {
    screen_.setCursor({cur.row, col});
    return fit;
  }
  screen_.setCursor({cur.row, 1});
  lineFeed();
  return fit;
}

// The row that comes in at the bottom is blank in the current attribute, as a space the
// console drew there would be.
void ConsoleDevice::lineFeed() {
  const Position cur = screen_.cursor();
  if (cur.row < TextScreen::kRows) {
    screen_.setCursor({cur.row + 1, cur.col});
    return;
  }
  screen_.scrollUp(1, TextScreen::kRows, attr_);
}

void ConsoleDevice::cursorForward(const Params& p) {
  const Position cur = screen_.cursor();
  screen_.setCursor({cur.row, std::min(cur.col + p.param(0, 1), TextScreen::kCols)});
}

void ConsoleDevice::cursorBack(const Params& p) {
  const Position cur = screen_.cursor();
  screen_.setCursor({cur.row, std::max(cur.col - p.param(0, 1), 1)});
}

void ConsoleDevice::cursorUp(const Params& p) {
  const Position cur = screen_.cursor();
  screen_.setCursor({std::max(cur.row - p.param(0, 1), 1), cur.col});
}

void ConsoleDevice::savePosition(const Params&) {
  saved_ = screen_.cursor();
}

void ConsoleDevice::selectRendition(const Params& p) {
  for (int i = 0; i < std::min(p.count, kMaxParams); ++i) {
    const int n = p.param(i, 0);
    if (n == 0) {
      attr_ = kForeground;
    } else if (n == 1) {
      attr_ |= kIntensity;
    } else if (n >= 30 && n <= 37) {
      attr_ = static_cast<std::uint8_t>((attr_ & ~kForeground) | kOtherColourOrder[n - 30]);
    } else if (n >= 40 && n <= 47) {
      attr_ = static_cast<std::uint8_t>((attr_ & ~kBackground) | (kOtherColourOrder[n - 40] << 4));
    }
  }
}

}  // namespace zarn
