// Random key streams through the line editor and the answer conversions.
//
// Input: byte 0 picks the row the prompt starts on (1-24), byte 1 the prompt's length (0-80),
// byte 2 how many bytes each read from the terminal takes (0: one read for everything); the
// rest is what the terminal sends. The keys of one read arrive together: the first after a
// wait, the others already waiting, so runs of typed bytes collect in the pending group. Lines
// are read one after the other, each on a cleared screen behind the same prompt.
//
// The pure editing state, key by key: the line never over 255 bytes, the cursor never past
// it, the group never over 16, and a character that came as text only ever entered (a bell
// only when the line is full).
//
// The echo: each time the editor waits for a key, and once more when it has handled Enter,
// the text window shows the prompt and then the line's bytes, cell after cell from the
// prompt's first cell, going on from column 80 to column 1 of the next row; every other cell
// is a light grey blank; row 25 is as the line found it. The prompt's row has moved up by as
// many rows as the furthest cell the line has reached lies below row 24, and no more. The
// cursor stands on the cell of the cursor index, which is column 1 of the next row when that
// index falls just past column 80. While waiting, nothing is pending and the cursor shows in
// the shape of the mode. Enter returns the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyDecoder.h"
#include "services/AnswerReader.h"
#include "services/Ending.h"
#include "services/LineEditor.h"
#include "services/RunTimeError.h"
#include "tests/fuzz/Check.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

using LineEditor::LineState;
using LineEditor::Request;

constexpr int kCols = TextScreen::kCols;
constexpr int kWindowRows = 24;

// The keys the terminal sent, read by read: `afterWait[i]` when key i was not there yet as
// the key before it was handled.
struct KeyStream {
  std::vector<Key> keys;
  std::vector<bool> afterWait;
};

KeyStream Decode(std::string_view bytes, std::size_t readSize) {
  KeyStream s;
  KeyDecoder decoder;
  const auto arrive = [&](const std::vector<Key>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      s.keys.push_back(keys[i]);
      s.afterWait.push_back(i == 0);
    }
  };
  std::vector<Key> keys;
  for (std::size_t at = 0; at < bytes.size(); at += readSize) {
    decoder.feed(bytes.substr(at, readSize), keys);
    arrive(keys);
    keys.clear();
  }
  decoder.timeout(keys);
  arrive(keys);
  return s;
}

// The furthest cell, counted from the prompt's first, that the echo of a state has written:
// the line's last byte, or the cell just past column 80 where the cursor is shown.
int Reach(const LineState& s, std::size_t prompt) {
  const int end = static_cast<int>(prompt + s.line.size());
  const int at = static_cast<int>(prompt + s.cursor);
  return at > 0 && at % kCols == 0 ? std::max(end - 1, at) : end - 1;
}

// The editor's state, as the pure editing gives it for the keys in the order they come, each
// with the furthest cell its line has reached so far.
struct Model {
  struct Seen {
    LineState state;
    int reach = 0;
  };
  std::vector<Seen> before;    // before each key (a fresh line after Enter), and after all
  std::vector<Seen> finished;  // each line as Enter left it
};

Model Run(const KeyStream& s, std::size_t prompt) {
  Model model;
  LineState state;
  int reach = Reach(state, prompt);
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    model.before.push_back({state, reach});
    const bool moreWaiting = i + 1 < s.keys.size() && !s.afterWait[i + 1];
    const LineEditor::Reaction r = LineEditor::press(state, s.keys[i], moreWaiting);
    if (s.keys[i].kind == Key::Kind::Text) {
      check(r.request == Request::None, "text never acts as a key");
      check(r.bells == 0 || state.line.size() > LineEditor::kMaxLength - LineEditor::kMaxGroup,
            "text rings only when the line is full");
    }
    check(state.line.size() <= LineEditor::kMaxLength, "the line holds at most 255 bytes");
    check(state.pending.size() <= LineEditor::kMaxGroup, "the group holds at most 16 bytes");
    check(state.cursor <= state.line.size(), "the cursor stays within the line");
    reach = std::max(reach, Reach(state, prompt));
    if (r.request == Request::Finish) {
      model.finished.push_back({state, reach});
      state = {};
      reach = Reach(state, prompt);
    }
    if (r.request == Request::Break) return model;  // no key is read after the break
  }
  model.before.push_back({state, reach});
  return model;
}

// Serves the keys read by read, and checks the echo each time the editor waits.
class Terminal : public KeySource {
 public:
  Terminal(const KeyStream& stream, const Model& model, std::string_view prompt, int row)
      : stream_(stream), model_(model), prompt_(prompt), row_(row) {}

  bool fetch(std::vector<Key>& out, bool block) override {
    if (block) {
      // The editor blocks only once it has handled every key it was given.
      const Model::Seen& seen = model_.before[next_];
      const LineState& s = seen.state;
      check(s.pending.empty(), "nothing is pending while the editor waits");
      checkEcho(s.line, s.cursor, seen.reach);
      check(screen_->cursorVisible(), "the cursor shows while the editor waits");
      check(screen_->cursorShape() == (s.insert ? CursorShape::Block : CursorShape::Underline),
            "the cursor shows the mode");
    }
    if (next_ == stream_.keys.size()) return false;
    if (!block && stream_.afterWait[next_]) return true;
    do out.push_back(stream_.keys[next_++]);
    while (next_ < stream_.keys.size() && !stream_.afterWait[next_]);
    return true;
  }

  // A fresh screen with the prompt, for the next line.
  void startLine(Machine& m) {
    screen_ = &m.screen;
    writer_ = &m.screenWriter;
    writer_->clearScreen();
    writer_->locate(row_, 1);
    writer_->writeText(prompt_);
    row25_ = Row(25);
  }

  // `reach`: the furthest cell the line has reached, which the window has scrolled up to
  // show if it lies below row 24.
  void checkEcho(const std::string& line, std::size_t cursor, int reach) {
    const int top = row_ - std::max(0, row_ + reach / kCols - kWindowRows);
    const std::string echo = std::string(prompt_) + line;
    for (int r = 1; r <= kWindowRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const int cell = (r - top) * kCols + (c - 1);
        const bool inEcho = cell >= 0 && cell < static_cast<int>(echo.size());
        const auto glyph = static_cast<std::uint8_t>(inEcho ? echo[cell] : ' ');
        check(screen_->cell(r, c) == Cell{glyph, ScreenWriter::kAttribute},
              "the window shows the prompt and the line, and blanks elsewhere");
      }
    }
    check(Row(25) == row25_, "row 25 is left as it was");
    const int at = static_cast<int>(prompt_.size() + cursor);
    const Position expected{top + at / kCols, at % kCols + 1};
    check(screen_->cursor() == expected, "the screen cursor stands on the cursor's cell");
    check(writer_->position() == WriterPosition{expected.row, expected.col},
          "the writer stands on the cursor's cell");
  }

 private:
  std::string Row(int r) const {
    std::string s;
    for (int c = 1; c <= kCols; ++c) s.push_back(static_cast<char>(screen_->cell(r, c).glyph));
    return s;
  }

  const KeyStream& stream_;
  const Model& model_;
  std::string_view prompt_;
  int row_;
  std::size_t next_ = 0;
  TextScreen* screen_ = nullptr;
  ScreenWriter* writer_ = nullptr;
  std::string row25_;
};

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  if (size < 3) return 0;
  const int row = 1 + data[0] % kWindowRows;
  std::string prompt;
  for (int i = 0; i < data[1] % (kCols + 1); ++i) prompt.push_back(static_cast<char>('A' + i % 26));
  const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  const KeyStream stream = Decode(bytes, data[2] == 0 ? bytes.size() + 1 : data[2]);
  const Model model = Run(stream, prompt.size());

  Terminal terminal(stream, model, prompt, row);
  MemoryHost host;
  Keyboard keyboard(terminal);
  Machine machine(host, keyboard, NoFileSystem(), StandardStreams{});
  try {
    for (const Model::Seen& finished : model.finished) {
      terminal.startLine(machine);
      const std::string line = LineEditor::readLine(machine);
      check(line == finished.state.line, "Enter returns the line");
      terminal.checkEcho(line, finished.state.cursor, finished.reach);
      check(!machine.screen.cursorVisible(), "the cursor is hidden once the line is read");
      (void)AnswerReader::convertText(line);
      (void)AnswerReader::convertSingle(line);
    }
    terminal.startLine(machine);
    (void)LineEditor::readLine(machine);
    check(false, "a line is read only with Enter");
  } catch (const BreakStopped&) {
  } catch (const RunTimeError& e) {
    check(e.number == ErrorNumber::InputPastEndOfFile, "the end of the input is the only error");
  }
  return 0;
}
