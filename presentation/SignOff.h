#pragma once
#include <string>
#include <vector>

namespace zarn {

class Machine;

// The credit line "coded by vexa and tarvel of zarn productions." in columns 18-62 of the
// cursor's row, in dark grey, revealed a letter or two at a time from both ends towards the
// middle. The console's time for the delay pads ("ESC[s", which changes nothing) paces it.
// The 29 lines, in the order they are written.
std::vector<std::string> SignOffLines();

// Writes the credit through a console channel of its own, then closes that channel. Leaves
// the cursor at column 1 of the row below the credit, in light grey on black.
void SignOff(Machine& m);

}  // namespace zarn
