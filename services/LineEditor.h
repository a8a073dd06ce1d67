#pragma once
#include <string>

class Machine;

namespace LineEditor {
// Reads one typed line (0-255 bytes) until Enter, echoing it through the ScreenWriter from
// where its cursor stands. Ctrl-C / Ctrl-Break end the program (BreakStop); the end of
// redirected input is "Input past end of file".
std::string readLine(Machine& m);
}  // namespace LineEditor
