#pragma once
#include <span>
#include <string>
#include <string_view>

namespace zarn {

class Machine;

// The banner ".[LiCK a KeY]." in columns 34-47 of the cursor's row, with a white highlight
// that spreads over it from the left and withdraws from the right, then a wait for one key
// that counts. The banner goes through a console channel of its own, which stays open until
// the program ends. Leaves the cursor at column 1 of the row below the banner.
void KeyPrompt(Machine& m);

// The banner's four lines, in the order they are written.
std::span<const std::string_view> KeyBannerLines();

// Takes the next key, waiting for one, and returns its text: a character's byte, or NUL and
// the key's PC scan code for a special key; empty for a key the wait takes and ignores. With
// standard input redirected every byte counts, as itself. At the end of the input the program
// ends (EndProgram).
std::string PollKey(Machine& m);

}  // namespace zarn
