#include "services/ScreenWriter.h"

#include <algorithm>
#include <string>

#include "services/RunTimeError.h"

namespace zarn {

namespace {

constexpr int kWindowBottom = 24;
constexpr int kLastRow = TextScreen::kRows;
constexpr int kLastCol = TextScreen::kCols;
constexpr int kPending = kLastCol + 1;  // a glyph went into column 80; the wrap waits

constexpr int NextTabStop(int col) {
  return (col - 1) / 8 * 8 + 9;
}

// "1" and seven blanks, "2" and seven blanks, ... "10" and six blanks.
std::string KeyNumberLine() {
  std::string line;
  for (int key = 1; key <= 10; ++key) {
    line += std::to_string(key);
    line.resize(static_cast<std::size_t>(key) * 8, ' ');
  }
  return line;
}

}  // namespace

ScreenWriter::ScreenWriter(TextScreen& screen, Host& host, bool outputIsConsole)
    : screen_(screen), host_(host), outputIsConsole_(outputIsConsole) {
  const Position start = screen.cursor();
  pos_ = {std::min(start.row, kWindowBottom), start.col};
  scrollOwed_ = start.row > kWindowBottom;
}

void ScreenWriter::clearScreen() {
  screen_.blank(1, 1, kWindowBottom, kLastCol, kAttribute);
  if (keyNumbers_) {
    const std::string line = KeyNumberLine();
    for (int c = 1; c <= kLastCol; ++c)
      screen_.put(kLastRow, c, static_cast<std::uint8_t>(line[c - 1]), kAttribute);
  } else {
    screen_.blank(kLastRow, 1, kLastRow, kLastCol, kAttribute);
  }
  pos_ = {1, 1};
  scrollOwed_ = false;
  syncCursor();
}

void ScreenWriter::locate(int row, int col) {
  const int lastRow = keyNumbers_ ? kWindowBottom : kLastRow;
  if (row < 1 || row > lastRow || col < 1 || col > kLastCol)
    RaiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  pos_ = {row, col};
  scrollOwed_ = false;
  syncCursor();
}

void ScreenWriter::printLine(std::string_view text) {
  const int col = outputIsConsole_ ? pos_.col : outputColumn_;
  const int room = std::max(0, kPending - col);
  if (col != 1 && text.size() > static_cast<std::size_t>(room)) newLine();
  writeText(text);
  newLine();
}

void ScreenWriter::writeText(std::string_view bytes) {
  if (outputIsConsole_)
    for (const char c : bytes) controlByte(static_cast<std::uint8_t>(c));
  else
    outputBytes(bytes);
  syncCursor();
}

void ScreenWriter::writeGlyph(std::uint8_t byte) {
  putGlyph(byte);
  syncCursor();
}

void ScreenWriter::newLine() {
  if (outputIsConsole_)
    screenNewLine();
  else
    outputBytes("\n");
  syncCursor();
}

void ScreenWriter::stepBack() {
  payOwedScroll();
  if (pos_.col > 1)
    --pos_.col;
  else if (pos_.row > 1)
    pos_ = {pos_.row - 1, kLastCol};
  syncCursor();
}

void ScreenWriter::bell() {
  host_.bell();
}

void ScreenWriter::endInputLine(std::string_view line) {
  screenNewLine();
  if (!outputIsConsole_) {
    outputBytes(line);
    outputBytes("\n");
  }
  syncCursor();
}

WriterPosition ScreenWriter::position() const {
  return pos_;
}

void ScreenWriter::setPosition(WriterPosition p) {
  pos_ = {std::clamp(p.row, 1, kLastRow), std::clamp(p.col, 1, kPending)};
  scrollOwed_ = false;
  syncCursor();
}

void ScreenWriter::showCursor(CursorShape shape) {
  screen_.showCursor(shape);
  syncCursor();
}

void ScreenWriter::hideCursor() {
  screen_.hideCursor();
  syncCursor();
}

void ScreenWriter::toggleKeyNumbers() {
  keyNumbers_ = !keyNumbers_;
  syncCursor();
}

bool ScreenWriter::keyNumbers() const {
  return keyNumbers_;
}

void ScreenWriter::putGlyph(std::uint8_t byte) {
  payOwedScroll();
  if (pos_.col == kPending) screenNewLine();
  screen_.put(pos_.row, pos_.col, byte, kAttribute);
  ++pos_.col;
}

// The same from any column: at column 81 it completes the pending wrap and adds no empty row.
void ScreenWriter::screenNewLine() {
  pos_.col = 1;
  if (scrollOwed_) {
    // The cursor stood on row 25, where a line break scrolls once and stays on row 24.
    scrollOwed_ = false;
    scrollWindow();
  } else if (pos_.row < kWindowBottom) {
    ++pos_.row;
  } else {
    pos_.row = kWindowBottom;
    scrollWindow();
  }
}

void ScreenWriter::scrollWindow() {
  screen_.scrollUp(1, kWindowBottom, kAttribute);
}

// The cursor was taken from row 25 at the start: the window makes room once, before anything
// the writer does there.
void ScreenWriter::payOwedScroll() {
  if (!scrollOwed_) return;
  scrollOwed_ = false;
  scrollWindow();
}

void ScreenWriter::controlByte(std::uint8_t byte) {
  const bool movesCursor = byte == 0x0B || byte == 0x0C || (byte >= 0x1C && byte <= 0x1F);
  if (movesCursor) payOwedScroll();
  const int row = pos_.row;
  const bool inWindow = row <= kWindowBottom;
  switch (byte) {
    case 0x07:
      bell();
      break;
    case 0x09:
      do putGlyph(' ');
      while ((pos_.col - 1) % 8 != 0);
      break;
    case 0x0A:
    case 0x0D:
      screenNewLine();
      break;
    case 0x0C:
      screen_.blank(1, 1, kWindowBottom, kLastCol, kAttribute);
      [[fallthrough]];
    case 0x0B:
      pos_ = {1, 1};
      break;
    case 0x1C:
      if (pos_.col < kLastCol)
        ++pos_.col;
      else if (row < kWindowBottom)
        pos_ = {row + 1, 1};
      break;
    case 0x1D:
      if (pos_.col > 1)
        --pos_.col;
      else if (row > 1 && inWindow)
        pos_ = {row - 1, kLastCol};
      break;
    case 0x1E:
      if (row > 1 && inWindow) --pos_.row;
      break;
    case 0x1F:
      if (row < kWindowBottom) ++pos_.row;
      break;
    default:
      putGlyph(byte);
      break;
  }
}

// Every byte goes out unchanged but CR and LF, which each become CR LF.
void ScreenWriter::outputBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      outputColumn_ = 1;
      continue;
    }
    out += c;
    // Past the row's end only "not column 1, no room left" matters to the fit rule.
    outputColumn_ = std::min(c == '\t' ? NextTabStop(outputColumn_) : outputColumn_ + 1, kPending);
  }
  host_.writeStandardOutput(out);
}

void ScreenWriter::syncCursor() {
  screen_.setCursor({pos_.row, std::min(pos_.col, kLastCol)});
}

}  // namespace zarn
