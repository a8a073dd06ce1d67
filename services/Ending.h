#pragma once
#include <exception>

#include "core/SessionEnding.h"
#include "services/RunTimeError.h"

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

// How a run ended: the reason, and for a run-time error its number.
struct SessionEnd {
  using Reason = EndReason;
  Reason reason = Reason::Completed;
  ErrorNumber error{};
};

// The ending of a run that `stop` stopped (none: the end of the flow): ProgramEnd, BreakStopped,
// a RunTimeError, or memory run out (the "Out of memory" error). Anything else is rethrown.
SessionEnd EndOf(const std::exception_ptr& stop);

// Runs the ending for whatever stopped the program (the exception in flight, or none for the
// end of the flow) and returns its exit status (EndingOf): 0, 1 after a run-time error, 130
// after the break stop. Reports the error, closes every channel and makes the exit pause when
// due.
int FinishRun(Machine& m, const std::exception_ptr& stop);

}  // namespace zarn
