#include "core/ConsoleDevice.h"

#include <algorithm>

namespace zarn {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

constexpr std::uint8_t kForeground = 0x07;
constexpr std::uint8_t kIntensity = 0x08;
constexpr std::uint8_t kBackground = 0x70;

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

void ConsoleDevice::feed(std::string_view bytes) {
  for (const char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void ConsoleDevice::feed(std::uint8_t byte) {
  switch (state_) {
    case State::Ground:
      ground(byte);
      break;
    case State::Escape:
      escape(byte);
      break;
    case State::Csi:
      csi(byte);
      break;
  }
}

// BEL is taken without a sound or a glyph: the console has no speaker of its own here (the
// program's bell goes to the host directly), and a dot drawn for it would be a mark the
// console never meant to show.
void ConsoleDevice::ground(std::uint8_t byte) {
  switch (byte) {
    case kEsc:
      state_ = State::Escape;
      break;
    case '\r':
      screen_.setCursor({screen_.cursor().row, 1});
      break;
    case '\n':
      lineFeed();
      break;
    case kBel:
      break;
    default:
      draw(byte);
      break;
  }
}

// An ESC without "[" starts one of the other escape sequences (intermediate bytes, then a final
// byte); it is consumed whole so no half of it lands on the screen. A control or non-ASCII
// byte cannot belong to it: the escape is dropped and the byte taken as it is.
void ConsoleDevice::escape(std::uint8_t byte) {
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
    ground(byte);
  }
}

void ConsoleDevice::csi(std::uint8_t byte) {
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
  } else if (byte == kEsc) {
    state_ = State::Escape;
  } else {
    // A cut-off sequence must not swallow the text after it.
    state_ = State::Ground;
    ground(byte);
  }
}

void ConsoleDevice::dispatch(std::uint8_t final) {
  for (const CsiEntry& e : kCsiTable) {
    if (e.final == final) {
      (this->*e.handle)(params_);
      return;
    }
  }
}

void ConsoleDevice::draw(std::uint8_t glyph) {
  const Position cur = screen_.cursor();
  screen_.put(cur.row, cur.col, glyph, attr_);
  if (cur.col < TextScreen::kCols) {
    screen_.setCursor({cur.row, cur.col + 1});
    return;
  }
  screen_.setCursor({cur.row, 1});
  lineFeed();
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
