#pragma once
#include <string>
#include <string_view>

#include "core/Refusal.h"
#include "hosts/UtcTime.h"

namespace zarn {

// The sessions' log file, shared by every session of a board: each event is appended as whole
// lines in one write, so the lines of sessions running at once never mix. Nothing of it ever
// goes to standard error, which in door mode may be the caller's connection.
class SessionLog {
 public:
  SessionLog() = default;  // no log: events are dropped
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Opens `path` for appending, creating it if need be; it must be a regular file, and a
  // symbolic link at `path` is refused, not followed. Refused with why it cannot be (such as
  // "Permission denied", "a symbolic link").
  Check open(const std::string& path);

  // One line per line of `text`, each as "2026-12-24T05:30:12Z zarnapp[PID]: TEXT". A line is
  // valid UTF-8 with no control character: C0 and C1 controls (U+0080-U+009F, as UTF-8 or as
  // a raw byte), DEL and each byte that is not part of a valid UTF-8 sequence are written as
  // "?". A failed write is not reported: the session goes on without its log line.
  void write(UtcSeconds time, std::string_view text);

 private:
  int fd_ = -1;
  std::string prefix_;  // " zarnapp[PID]: "
};

}  // namespace zarn
