#pragma once
#include <cstdint>
#include <string_view>

#include "core/Host.h"
#include "core/TextScreen.h"

namespace zarn {

// Where the ScreenWriter's cursor stands: row 1-25, column 1-81 (81: a glyph was written in
// column 80 and the wrap to the next row waits for the next glyph).
struct WriterPosition {
  int row = 1;
  int col = 1;
  friend bool operator==(const WriterPosition&, const WriterPosition&) = default;
};

// Direct output: writes cells in light grey on black at its own cursor, interprets no escape
// sequences, wraps only when the next glyph comes and scrolls only the text window (rows
// 1-24). After every operation the screen cursor is set to its position, so console output
// continues where it stopped.
//
// When standard output is redirected, writeText, printLine and newLine go to standard output
// as bytes (CR and LF each as CR LF); the line editor's echo (writeGlyph, stepBack, the
// position and the cursor display) stays on the screen.
class ScreenWriter {
 public:
  static constexpr std::uint8_t kAttribute = 0x07;

  // The cursor starts where the screen cursor stands (row 25 is taken as row 24 with one
  // scroll owed to the first output).
  ScreenWriter(TextScreen& screen, Host& host, bool outputIsConsole);

  void clearScreen();
  // Raises "Illegal function call" for a row or column out of range.
  void locate(int row, int col);
  void printLine(std::string_view text);
  void writeText(std::string_view bytes);
  [[gnu::hot]] void writeGlyph(std::uint8_t byte);
  void newLine();
  void stepBack();
  // Every bell of the program rings here, the key wait's too; it moves nothing.
  void bell();

  // The end of a typed line: the line break (on the screen, and with the finished line on
  // standard output when that is redirected).
  void endInputLine(std::string_view line);

  [[gnu::hot]] WriterPosition position() const;
  void setPosition(WriterPosition p);
  [[gnu::hot]] void showCursor(CursorShape shape);
  [[gnu::hot]] void hideCursor();

  // The key-number flag: decides what a clear puts on row 25 and whether locate takes row 25.
  void toggleKeyNumbers();
  bool keyNumbers() const;

 private:
  // On the screen, whatever the standard output is.
  [[gnu::hot]] void putGlyph(std::uint8_t byte);
  void screenNewLine();
  void scrollWindow();
  [[gnu::hot]] void payOwedScroll();
  void controlByte(std::uint8_t byte);
  // To redirected standard output, counting its column.
  void outputBytes(std::string_view bytes);
  // The screen cursor follows the writer's (column 81 shows on column 80).
  [[gnu::hot]] void syncCursor();

  TextScreen& screen_;
  Host& host_;
  bool outputIsConsole_;
  WriterPosition pos_{};
  bool scrollOwed_ = false;
  bool keyNumbers_ = false;
  int outputColumn_ = 1;  // the column counted on redirected standard output
};

}  // namespace zarn
