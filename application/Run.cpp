#include "application/Run.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "application/Flow.h"
#include "hosts/PosixFileSystem.h"
#include "services/Channels.h"
#include "services/Ending.h"

namespace zarn {

namespace {

// The one environment variable the program shows: a non-blank NO87 is echoed at start.
void ShowNo87(Machine& m) {
  const char* value = std::getenv("NO87");
  if (value == nullptr) return;
  std::string_view text = value;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty()) return;
  m.writeStandardOutput(text);
  m.writeStandardOutput("\r\n");
}

// The file in the spool is dropped. Only a file outside the spool could fail here; it keeps
// what it took.
void Abandon(Machine& m) {
  try {
    AbandonChannels(m);
  } catch (const RunTimeError&) {
  }
}

}  // namespace

Outcome RunOn(Host& host, KeySource& keys, StandardStreams streams, ApplicationSpool* spool,
              const std::function<void(ErrorNumber)>& reported) {
  Keyboard keyboard(keys);
  Machine machine(host, keyboard, PosixFileSystem(), streams);
  machine.spool = spool;
  std::exception_ptr stop;
  try {
    ShowNo87(machine);
    RunProgramFlow(machine);
  } catch (const SessionLost& lost) {
    Abandon(machine);
    return {EndingOf(lost.reason).status, {lost.reason}};
  } catch (...) {
    stop = std::current_exception();
  }
  const SessionEnd end = EndOf(stop);
  try {
    if (end.reason == SessionEnd::Reason::RunTimeError && reported) reported(end.error);
    return {FinishRun(machine, stop), end};
  } catch (const SessionLost& lost) {
    // During the error report or the exit pause.
    Abandon(machine);
    return {EndingOf(lost.reason).status, {lost.reason}};
  } catch (const std::bad_alloc&) {
    // Memory ran out (again) while the run was ending: it ends as that error, without the rest
    // of its ending.
    Abandon(machine);
    const SessionEnd outOfMemory{SessionEnd::Reason::RunTimeError, ErrorNumber::OutOfMemory};
    return {EndingOf(outOfMemory.reason).status, outOfMemory};
  }
}

}  // namespace zarn
