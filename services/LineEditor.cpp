#include "services/LineEditor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/KeyTable.h"
#include "services/Ending.h"
#include "services/Machine.h"
#include "services/RunTimeError.h"

namespace zarn {

namespace LineEditor {
namespace {

using F = EditFunction;

// Control bytes by value; every byte from 0x20 up is typed.
constexpr std::array<EditFunction, 0x20> kControlFunction = {
    F::Bell,              // 0x00 Ctrl-2
    F::TypeByte,          // 0x01 Ctrl-A
    F::WordLeft,          // 0x02 Ctrl-B
    F::Break,             // 0x03 Ctrl-C
    F::TypeByte,          // 0x04 Ctrl-D
    F::DeleteToEnd,       // 0x05 Ctrl-E
    F::WordRight,         // 0x06 Ctrl-F
    F::Bell,              // 0x07 Ctrl-G
    F::Backspace,         // 0x08 Ctrl-H
    F::Tab,               // 0x09 Ctrl-I
    F::Nothing,           // 0x0A Ctrl-J
    F::Home,              // 0x0B Ctrl-K
    F::Bell,              // 0x0C Ctrl-L
    F::Finish,            // 0x0D Ctrl-M
    F::End,               // 0x0E Ctrl-N
    F::TypeByte,          // 0x0F Ctrl-O
    F::TypeByte,          // 0x10 Ctrl-P
    F::TypeByte,          // 0x11 Ctrl-Q
    F::ToggleInsert,      // 0x12 Ctrl-R
    F::TypeByte,          // 0x13 Ctrl-S
    F::ToggleKeyNumbers,  // 0x14 Ctrl-T
    F::Erase,             // 0x15 Ctrl-U
    F::TypeByte,          // 0x16 Ctrl-V
    F::TypeByte,          // 0x17 Ctrl-W
    F::TypeByte,          // 0x18 Ctrl-X
    F::TypeByte,          // 0x19 Ctrl-Y
    F::TypeByte,          // 0x1A Ctrl-Z
    F::Erase,             // 0x1B Esc
    F::Right,             // 0x1C Ctrl-backslash
    F::Left,              // 0x1D Ctrl-]
    F::Bell,              // 0x1E Ctrl-6
    F::Bell,              // 0x1F Ctrl-minus
};

EditFunction FunctionOf(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Char:
      return key.byte < kControlFunction.size() ? kControlFunction[key.byte] : F::TypeByte;
    case Key::Kind::Text:
      return F::TypeByte;
    case Key::Kind::Alt:
      return AltEditFunction(key.byte);
    case Key::Kind::Special:
      return SpecialEditFunction(key.special, key.mods);
    case Key::Kind::Break:
      return F::Break;
    case Key::Kind::Refused:
      return F::Bell;
  }
  return F::Ignore;
}

// The line is changed from index `from` on.
void Changed(Reaction& r, std::size_t from) {
  r.changedFrom = std::min(r.changedFrom.value_or(from), from);
}

std::size_t LengthAfter(const LineState& s, std::size_t count) {
  return s.insert ? s.line.size() + count : std::max(s.line.size(), s.cursor + count);
}

// Enters the bytes at the cursor as one group: all of them, or none and one bell.
[[gnu::hot]] void Enter(LineState& s, std::string_view bytes, Reaction& r) {
  if (bytes.empty()) return;
  if (LengthAfter(s, bytes.size()) > kMaxLength) {
    ++r.bells;
    return;
  }
  Changed(r, s.cursor);
  if (s.insert) {
    s.line.insert(s.cursor, bytes);
  } else {
    s.line.replace(s.cursor, bytes.size(), bytes);
  }
  s.cursor += bytes.size();
}

void EnterPending(LineState& s, Reaction& r) {
  Enter(s, s.pending, r);
  s.pending.clear();
}

void Collect(LineState& s, std::uint8_t byte, bool moreWaiting, Reaction& r) {
  if (s.pending.size() == kMaxGroup || LengthAfter(s, s.pending.size() + 1) > kMaxLength) {
    EnterPending(s, r);
  }
  s.pending.push_back(static_cast<char>(byte));
  if (!moreWaiting) EnterPending(s, r);
}

// The editing keys' handlers are not inlined: press(), which every typed byte runs, then holds
// little more than the typing's path.
[[gnu::noinline]] void Backspace(LineState& s, Reaction& r) {
  if (s.cursor > 0) {
    s.line.erase(--s.cursor, 1);
    Changed(r, s.cursor);
  } else if (!s.line.empty()) {
    s.line.erase(0, 1);
    Changed(r, 0);
  }
}

[[gnu::noinline]] void Delete(LineState& s, Reaction& r) {
  if (s.cursor >= s.line.size()) return;
  s.line.erase(s.cursor, 1);
  Changed(r, s.cursor);
}

[[gnu::noinline]] void DeleteToEnd(LineState& s, Reaction& r) {
  if (s.cursor >= s.line.size()) return;
  s.line.resize(s.cursor);
  Changed(r, s.cursor);
}

void Left(LineState& s) {
  if (s.cursor > 0) --s.cursor;
}

[[gnu::noinline]] void Right(LineState& s, Reaction& r) {
  if (s.cursor < s.line.size()) {
    ++s.cursor;
  } else {
    Enter(s, " ", r);
  }
}

// Words are runs of ASCII letters and digits.
bool IsWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

[[gnu::noinline]] void WordLeft(LineState& s) {
  while (s.cursor > 0 && !IsWordByte(s.line[s.cursor - 1])) --s.cursor;
  while (s.cursor > 0 && IsWordByte(s.line[s.cursor - 1])) --s.cursor;
}

[[gnu::noinline]] void WordRight(LineState& s) {
  while (s.cursor < s.line.size() && IsWordByte(s.line[s.cursor])) ++s.cursor;
  while (s.cursor < s.line.size() && !IsWordByte(s.line[s.cursor])) ++s.cursor;
}

[[gnu::noinline]] void Erase(LineState& s, Reaction& r) {
  if (!s.line.empty()) Changed(r, 0);
  s.line.clear();
  s.cursor = 0;
}

[[gnu::noinline]] void Tab(LineState& s, Reaction& r) {
  constexpr std::string_view kBlanks = "        ";
  Enter(s, kBlanks.substr(0, 8 - s.cursor % 8), r);
}

bool TurnsInsertOff(EditFunction f) {
  switch (f) {
    case F::Finish:
    case F::Left:
    case F::Right:
    case F::Home:
    case F::End:
    case F::WordLeft:
    case F::WordRight:
    case F::DeleteToEnd:
    case F::Erase:
    case F::Nothing:
      return true;
    default:
      return false;
  }
}

}  // namespace

Reaction press(LineState& s, const Key& key, bool moreWaiting) {
  Reaction r;
  const EditFunction f = FunctionOf(key);
  if (f != F::TypeByte) EnterPending(s, r);
  switch (f) {
    case F::TypeByte:
      Collect(s, key.byte, moreWaiting, r);
      break;
    case F::Finish:
      r.request = Request::Finish;
      break;
    case F::Backspace:
      Backspace(s, r);
      break;
    case F::Delete:
      Delete(s, r);
      break;
    case F::Left:
      Left(s);
      break;
    case F::Right:
      Right(s, r);
      break;
    case F::Home:
      s.cursor = 0;
      break;
    case F::End:
      s.cursor = s.line.size();
      break;
    case F::WordLeft:
      WordLeft(s);
      break;
    case F::WordRight:
      WordRight(s);
      break;
    case F::DeleteToEnd:
      DeleteToEnd(s, r);
      break;
    case F::Erase:
      Erase(s, r);
      break;
    case F::ToggleInsert:
      s.insert = !s.insert;
      break;
    case F::Tab:
      Tab(s, r);
      break;
    case F::Nothing:
      break;
    case F::ToggleKeyNumbers:
      r.request = Request::ToggleKeyNumbers;
      break;
    case F::Break:
      s.cursor = s.line.size();
      r.request = Request::Break;
      break;
    case F::Bell:
      ++r.bells;
      break;
    case F::Ignore:
      break;
  }
  if (TurnsInsertOff(f)) s.insert = false;
  return r;
}

namespace {

std::uint8_t ByteAt(const std::string& line, std::size_t i) {
  return i < line.size() ? static_cast<std::uint8_t>(line[i]) : ' ';
}

// The echo's cursor stands on the cell of line index `from`; move it to `to`, backward by
// stepping, forward by writing the bytes it passes (blanks past the end of the line).
void MoveEcho(ScreenWriter& w, const std::string& line, std::size_t from, std::size_t to) {
  for (; from > to; --from) w.stepBack();
  for (; from < to; ++from) w.writeGlyph(ByteAt(line, from));
}

// A cursor resting just past column 80 would be shown on the last cell of its row; writing the
// byte under it again wraps it to column 1 of the next row, where it belongs.
void RestCursor(ScreenWriter& w, const LineState& s) {
  if (w.position().col <= TextScreen::kCols) return;
  w.writeGlyph(ByteAt(s.line, s.cursor));
  w.stepBack();
}

// What the echo showed before a key: the line's length and the cursor's index.
struct Shown {
  std::size_t length;
  std::size_t cursor;
};

// Brings the echo from what it showed to the line `after`, which the key changed from index
// `changedFrom` on, with one rewrite: from there to the end, blanks over what the line lost,
// then back to the cursor.
void Sync(ScreenWriter& w, Shown before, std::optional<std::size_t> changedFrom,
          const LineState& after) {
  if (!changedFrom) {
    MoveEcho(w, after.line, before.cursor, after.cursor);
  } else {
    const std::size_t end = std::max(before.length, after.line.size());
    MoveEcho(w, after.line, before.cursor, *changedFrom);
    MoveEcho(w, after.line, *changedFrom, end);
    MoveEcho(w, after.line, end, after.cursor);
  }
  RestCursor(w, after);
}

Key AwaitKey(Machine& m, bool insert) {
  m.screenWriter.showCursor(insert ? CursorShape::Block : CursorShape::Underline);
  const std::optional<Key> key = m.keyboard.read();
  m.screenWriter.hideCursor();
  if (!key) RaiseRunTimeError(ErrorNumber::InputPastEndOfFile);
  return *key;
}

}  // namespace

std::string readLine(Machine& m) {
  ScreenWriter& w = m.screenWriter;
  LineState s;
  // Room for the longest line at once: no key of it allocates.
  s.line.reserve(kMaxLength);
  RestCursor(w, s);
  for (;;) {
    const Key key = AwaitKey(m, s.insert);
    const Shown before{s.line.size(), s.cursor};
    const Reaction r = press(s, key, m.keyboard.waiting());
    for (int i = 0; i < r.bells; ++i) w.bell();
    Sync(w, before, r.changedFrom, s);
    switch (r.request) {
      case Request::None:
        break;
      case Request::Finish: {
        // The line break that follows starts from where Enter was pressed.
        const WriterPosition enterPressed = w.position();
        MoveEcho(w, s.line, s.cursor, s.line.size());
        w.setPosition(enterPressed);
        return std::move(s.line);
      }
      case Request::Break:
        BreakStop(m);
      case Request::ToggleKeyNumbers:
        w.toggleKeyNumbers();
        break;
    }
  }
}

}  // namespace LineEditor

}  // namespace zarn
