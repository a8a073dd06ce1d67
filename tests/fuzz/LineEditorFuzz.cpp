// Random key streams through the line editor and the answer conversions: no crash, the cursor
// never past the line, the line never over 255 bytes, the screen cursor always on the screen,
// and a character that came as text only ever entered (a bell only when the line is full).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyDecoder.h"
#include "services/AnswerReader.h"
#include "services/Ending.h"
#include "services/LineEditor.h"
#include "services/RunTimeError.h"
#include "tests/support/MemoryHost.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(bytes, keys);
  decoder.timeout(keys);

  // The pure editing state, key by key.
  LineEditor::LineState state;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const LineEditor::Reaction r = LineEditor::press(state, keys[i], i + 1 < keys.size());
    if (keys[i].kind == Key::Kind::Text) {
      check(r.request == LineEditor::Request::None);
      check(r.bells == 0 || state.line.size() > LineEditor::kMaxLength - LineEditor::kMaxGroup);
    }
    check(state.line.size() <= LineEditor::kMaxLength);
    check(state.pending.size() <= LineEditor::kMaxGroup);
    check(state.cursor <= state.line.size());
  }

  // The whole editor on an in-memory machine, every line through both conversions.
  MemoryMachine mm;
  mm.keys.add(keys);
  mm.machine.screenWriter.locate(17, 1);
  try {
    for (;;) {
      const std::string line = LineEditor::readLine(mm.machine);
      check(line.size() <= LineEditor::kMaxLength);
      const Position p = mm.machine.screen.cursor();
      check(p.row >= 1 && p.row <= TextScreen::kRows && p.col >= 1 && p.col <= TextScreen::kCols);
      (void)AnswerReader::convertText(line);
      (void)AnswerReader::convertSingle(line);
      mm.machine.screenWriter.endInputLine(line);
    }
  } catch (const BreakStopped&) {
  } catch (const RunTimeError& e) {
    check(e.number == ErrorNumber::InputPastEndOfFile);
  }
  return 0;
}
