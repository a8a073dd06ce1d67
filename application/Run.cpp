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

SessionEnd EndOf(const SessionLost& lost) {
  switch (lost.reason) {
    case SessionLost::Reason::Idle:
      return {SessionEnd::Reason::IdleLimit};
    case SessionLost::Reason::TimeUp:
      return {SessionEnd::Reason::TimeLimit};
    case SessionLost::Reason::Stopped:
      return {SessionEnd::Reason::Stopped};
    case SessionLost::Reason::ProtocolError:
      return {SessionEnd::Reason::ProtocolError};
    case SessionLost::Reason::Carrier:
      break;
  }
  return {SessionEnd::Reason::CarrierLost};
}

// How a run that was not cut off ended, from what stopped it (none: the end of the flow).
SessionEnd EndOf(const std::exception_ptr& stop) {
  using Reason = SessionEnd::Reason;
  if (!stop) return {};
  try {
    std::rethrow_exception(stop);
  } catch (const ProgramEnd&) {
  } catch (const BreakStopped&) {
    return {Reason::BreakStop};
  } catch (const RunTimeError& e) {
    return {Reason::RunTimeError, e.number};
  } catch (const std::bad_alloc&) {
    return {Reason::RunTimeError, ErrorNumber::OutOfMemory};
  }
  return {};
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
    return {kCallerGone, EndOf(lost)};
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
    return {kCallerGone, EndOf(lost)};
  } catch (const std::bad_alloc&) {
    // Memory ran out (again) while the run was ending: it ends as that error, without the rest
    // of its ending.
    Abandon(machine);
    return {1, {SessionEnd::Reason::RunTimeError, ErrorNumber::OutOfMemory}};
  }
}

}  // namespace zarn
