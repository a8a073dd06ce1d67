#pragma once
#include <string_view>
#include <vector>

#include "core/ConsoleDevice.h"

namespace zarn {

class Machine;

// The title screen: the drawing of the group's name, then the two rules with the program's
// banner between them and the ornament hanging below. Drawn from row 1 of a cleared screen it
// leaves the cursor at row 17, column 1.
namespace TitleScreen {

// The 14 lines, in the order they are written.
std::vector<std::string_view> lines();
// The lines to the channel, a byte at a time on a paced console.
void feed(Machine& m, int channel);
// What feed() leaves on the console channel of an instant console that is at its start:
// found once, at build time, by feeding the lines there.
ConsoleDevice::Drawn drawing();
// The title as feed() writes it: at once where the channel is the console, the console is
// instant (no byte is paced, nothing is shown before the drawing is whole) and at its start;
// fed otherwise.
void draw(Machine& m, int channel);

}  // namespace TitleScreen

}  // namespace zarn
