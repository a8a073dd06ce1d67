#pragma once
#include <string_view>

namespace zarn {

class Machine;

// An output channel open on the console device "CON": what every drawing is written through.
namespace ConsoleChannel {

// Opens the console on the lowest free channel number and returns that number.
int open(Machine& m);
// The text's bytes unchanged, then CR LF; on the screen before this returns.
void writeLine(Machine& m, int channel, std::string_view text);
void close(Machine& m, int channel);

}  // namespace ConsoleChannel

}  // namespace zarn
