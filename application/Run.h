#pragma once
#include <functional>

#include "application/DoorSession.h"
#include "core/ApplicationSpool.h"
#include "core/Host.h"
#include "core/Keyboard.h"
#include "services/Ending.h"
#include "services/Machine.h"
#include "services/RunTimeError.h"

namespace zarn {

// The exit status when the caller's connection was lost, a limit ran out, or the system
// stopped the session; besides FinishRun's 0, 1 and 130.
constexpr int kCallerGone = EndingOf(EndReason::Carrier).status;

// How a run ended: its exit status, and the same in the words of a door session.
struct Outcome {
  int status = 0;
  SessionEnd end;
};

// The program on `host` with keys from `keys`, its application file in `spool` (none: the
// current directory), to its end. `reported` hears of a run-time error as soon as it is
// reported, whatever ends the session after it. Memory that runs out ends the run as the
// "Out of memory" error, also while the run is ending; the caller's session ending under it
// (SessionLost) ends the run with status kCallerGone and its file dropped.
Outcome RunOn(Host& host, KeySource& keys, StandardStreams streams, ApplicationSpool* spool,
              const std::function<void(ErrorNumber)>& reported = {});

}  // namespace zarn
