#pragma once
#include <exception>

namespace zarn {

class Machine;

// The three ways the program ends besides a run-time error. Each throws its own type, which
// unwinds to main; main runs the one ending sequence (FinishRun).

// Thrown by EndProgram: the orderly end, exit status 0.
struct ProgramEnd {};
// Thrown by BreakStop: Ctrl-C or Ctrl-Break during answer input, exit status 130.
struct BreakStopped {};

[[noreturn]] void EndProgram();
// Discards the waiting keys and writes "*Break*" at the cursor before it unwinds.
[[noreturn]] void BreakStop(Machine& m);

// Runs the ending for whatever stopped the program (the exception in flight, or none for the
// end of the flow) and returns the exit status: 0, 1 after a run-time error, 130 after the
// break stop. Reports the error, closes every channel and makes the exit pause when due.
int FinishRun(Machine& m, const std::exception_ptr& stop);

}  // namespace zarn
