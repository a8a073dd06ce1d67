#pragma once

#include "application/ApplicationAnswers.h"

namespace zarn {

class Machine;

// Writes the application file, named answers.fileName, on channel 1 (which must be free) and
// closes it: 17 lines with CR LF after each. A refusal of the file system ends the run with
// its run-time error.
void WriteApplicationFile(Machine& m, const ApplicationAnswers& answers);

}  // namespace zarn
