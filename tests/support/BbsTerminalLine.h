#pragma once
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/TextScreen.h"

namespace zarn {

// Reads what is sent to a BBS terminal as an 80x25 one that wraps eagerly takes it, and notes
// what such a terminal cannot take: a sequence other than cursor position and moves, erase,
// SGR 0, 1, 5, 7, 30-37, 40-47 and cursor hide and show; a control byte other than the CR LF of
// a line end and a backspace within its row (a CR alone goes over telnet as CR NUL, which some terminals draw); a glyph in the
// bottom-right cell, which scrolls a terminal that wraps eagerly but not one that defers the wrap
// (a line end on the last row scrolls both alike); a glyph or an erase while the
// cursor is unknown, after a glyph in the last column, until an absolute move says where it stands.
// Shared by the renderer's test and its fuzz target.
class BbsTerminalLine {
 public:
  explicit BbsTerminalLine(bool utf8) : utf8_(utf8) {}

  void feed(std::string_view bytes) {
    for (const char c : bytes) take(static_cast<unsigned char>(c));
  }
  // A CR that ends what was fed is one without its LF.
  std::string problems() const { return problems_ + (carriageReturn_ ? "a CR without LF\n" : ""); }

 private:
  void take(unsigned char b) {
    const unsigned char previous = std::exchange(previous_, b);
    if (std::exchange(carriageReturn_, false) && b != '\n') problem("a CR without LF");
    if (state_ == State::Escape) {
      state_ = b == '[' ? State::Sequence : State::Text;
      if (b != '[') problem("ESC " + std::to_string(b));
      return;
    }
    if (state_ == State::Sequence) {
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::Text;
        sequence(static_cast<char>(b));
      } else {
        sequence_ += static_cast<char>(b);
      }
      return;
    }
    if (b == 0x1B) {
      state_ = State::Escape;
      sequence_.clear();
    } else if (b == '\r') {
      carriageReturn_ = true;
      if (cursor_) cursor_->col = 1;
    } else if (b == '\n') {
      if (previous != '\r') problem("a line feed without CR");
      // On the last row the line end scrolls the screen and the cursor stays on that row.
      if (cursor_ && cursor_->row < kRows) ++cursor_->row;
    } else if (b == '\b') {
      // Back one column (on some terminals erasing the cell too); nothing is sure at column 1.
      if (!cursor_ || cursor_->col == 1)
        problem("a backspace where it may not stay on its row");
      else
        --cursor_->col;
    } else if (b < 0x20 || b == 0x7F) {
      problem("control byte " + std::to_string(b));
    } else if (!utf8_ || (b & 0xC0) != 0x80) {
      glyph();
    }
  }

  void glyph() {
    if (!cursor_) return problem("a glyph where the cursor is unknown");
    if (*cursor_ == Position{kRows, kCols}) problem("a glyph in the bottom-right cell");
    if (cursor_->col == kCols) {
      cursor_.reset();
    } else {
      ++cursor_->col;
    }
  }

  void sequence(char final) {
    std::vector<int> n;
    const bool privateMode = sequence_.starts_with('?');
    std::istringstream in(sequence_.substr(privateMode ? 1 : 0));
    for (std::string p; std::getline(in, p, ';');) n.push_back(p.empty() ? 0 : std::stoi(p));
    const auto param = [&](std::size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
    const std::string what = "CSI " + sequence_ + final;
    if (sequence_.find_first_not_of("0123456789;?") != std::string::npos ||
        sequence_.find('?', 1) != std::string::npos)
      return problem(what);
    if (privateMode) {
      if (sequence_ != "?25" || (final != 'h' && final != 'l')) problem(what);
      return;
    }
    switch (final) {
      case 'H':
        cursor_ = Position{std::min(param(0), kRows), std::min(param(1), kCols)};
        return;
      case 'A':
      case 'B':
      case 'C':
      case 'D':
        if (!cursor_) return;
        if (final == 'A') cursor_->row = std::max(cursor_->row - param(0), 1);
        if (final == 'B') cursor_->row = std::min(cursor_->row + param(0), kRows);
        if (final == 'C') cursor_->col = std::min(cursor_->col + param(0), kCols);
        if (final == 'D') cursor_->col = std::max(cursor_->col - param(0), 1);
        return;
      case 'J':
        if (sequence_ != "2") return problem(what);
        // ANSI.SYS homes the cursor, a VT100 leaves it.
        if (cursor_ != Position{1, 1}) cursor_.reset();
        return;
      case 'K':
        if (!cursor_) problem("an erase where the cursor is unknown");
        return;
      case 'm':
        for (const int p : n)
          if (!(p == 0 || p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 37) ||
                (p >= 40 && p <= 47)))
            problem(what);
        return;
      default:
        problem(what);
    }
  }

  void problem(const std::string& what) {
    if (problems_.size() < 500) problems_ += what + "\n";
  }

  static constexpr int kRows = TextScreen::kRows;
  static constexpr int kCols = TextScreen::kCols;
  enum class State { Text, Escape, Sequence };
  bool utf8_;
  State state_ = State::Text;
  std::string sequence_;
  unsigned char previous_ = 0;
  bool carriageReturn_ = false;  // the last byte was a CR
  std::optional<Position> cursor_;
  std::string problems_;
};

// The same bytes for a terminal whose backspace erases the cell it moves onto, as some BBS
// terminals' does (in the pen's background): each backspace followed by an erase of one cell.
inline std::string WithErasingBackspaces(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    out += c;
    if (c == '\b') out += "\x1b[X";
  }
  return out;
}

}  // namespace zarn
