#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "core/Key.h"

namespace zarn {

class Machine;

namespace LineEditor {
// Reads one typed line (0-255 bytes) until Enter, echoing it through the ScreenWriter from
// where its cursor stands. Ctrl-C / Ctrl-Break end the program (BreakStop); the end of
// redirected input is "Input past end of file".
[[gnu::hot]] std::string readLine(Machine& m);

inline constexpr std::size_t kMaxLength = 255;
inline constexpr std::size_t kMaxGroup = 16;

// The line being edited. The editing below is pure: readLine feeds it keys and keeps the
// screen in step with the state it leaves.
struct LineState {
  std::string line;  // at most kMaxLength bytes
  std::size_t cursor = 0;
  bool insert = false;
  std::string pending;  // typed bytes not yet entered, at most kMaxGroup
};

// What a key asks of readLine beyond the change it made to the state.
enum class Request : unsigned char { None, Finish, Break, ToggleKeyNumbers };

struct Reaction {
  int bells = 0;
  Request request = Request::None;
  // The first index from which the line may have changed; none: the key left it as it was.
  std::optional<std::size_t> changedFrom;
};

// Acts on one key. A typed byte joins the pending group; the group is entered when no further
// key is waiting (moreWaiting false), when it is full, or before any other key acts. A group
// is entered whole or, if the line would exceed kMaxLength, refused whole with one bell; a
// byte that would not fit together with the group first enters the group alone, so a paste
// keeps everything that fits.
[[gnu::hot]] Reaction press(LineState& s, const Key& key, bool moreWaiting);
}  // namespace LineEditor

}  // namespace zarn
