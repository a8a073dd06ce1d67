#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "application/DropFile.h"
#include "application/SessionRecord.h"
#include "core/ApplicationSpool.h"
#include "core/Refusal.h"
#include "hosts/DirectorySpool.h"
#include "hosts/SessionLog.h"
#include "hosts/UtcTime.h"
#include "services/Ending.h"
#include "services/RunTimeError.h"

namespace zarn {

// What the sysop set for door sessions.
struct DoorSettings {
  std::string spoolDirectory = ".";  // where applications land
  std::string onApplication;         // the command run for each application; empty: none
  std::chrono::milliseconds commandLimit = std::chrono::seconds(60);
};

// Whether the spool can take applications at all: refused when `directory` is not one.
Check CheckSpool(const std::string& directory);

// All a caller whose terminal cannot show the screen gets, written to `output`, and the log's
// line for it on `node`; `why` says what told so. The connection may be gone already: that
// must not kill the door.
void TellAnsiIsNeeded(int output, SessionLog& log, int node, std::string_view why);

// One caller's session in door mode: the spool its application lands in, and what follows the
// run. Nothing of it ever reaches the caller; what it has to say goes to the log.
class DoorSession {
 public:
  // Logs the session's start, and removes from the spool the temporary files that sessions
  // killed before their end left there.
  DoorSession(const DropFile& caller, ConnectionKind connection, std::string version,
              const DoorSettings& settings, SessionLog& log, UtcClock clock = UtcNow);
  DoorSession(const DoorSession&) = delete;
  DoorSession& operator=(const DoorSession&) = delete;

  // Where the machine writes the application file.
  ApplicationSpool& spool() { return spool_; }

  // A run-time error as the program reports it to the caller: logged at once, since what ends
  // the session after it (the caller leaving at the exit pause) is all the end's line tells.
  void reported(ErrorNumber error);

  // After the run. An application the spool took, with the record written beside it at its
  // commit, gets its final names only when the session's ending keeps it (EndingOf); otherwise
  // nothing of it stays. Logs the session's end; then `beforeCommand` (what lets the caller go),
  // so that a caller who sees the connection close finds the session filed and logged, and only
  // then the sysop's command with both paths, for as long as it takes.
  void finish(const SessionEnd& end, const std::function<void()>& beforeCommand = {});

 private:
  std::string logged(std::string_view text) const;
  // What the record beside `application` holds.
  std::string recordOf(const DirectorySpool::Entry& application) const;
  // The command for an application the session keeps.
  void keep(const DirectorySpool::Entry& application);
  // Runs the sysop's command, its outcome and output to the log.
  void runCommand(const std::vector<std::string>& words);

  DropFile caller_;
  ConnectionKind connection_;
  std::string version_;
  DoorSettings settings_;
  SessionLog& log_;
  UtcClock clock_;
  DirectorySpool spool_;
};

}  // namespace zarn
