#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace zarn {

// How a run or a caller's session ended. The first three are the program's own endings; the
// rest end the session under it (a host throws them as SessionLost) and end as a carrier loss
// does.
enum class EndReason : std::uint8_t {
  Completed,      // the program ran to its end
  RunTimeError,   // a run-time error was reported
  BreakStop,      // Ctrl-C or Ctrl-Break during answer input
  Carrier,        // the caller's connection ended
  Idle,           // no key for the idle time
  TimeUp,         // the session's minutes ran out
  Stopped,        // the system stopped the session (SIGTERM)
  ProtocolError,  // the caller broke the wire's protocol past going on
};

// What an ending means: the log's words for it, the program's exit status, and whether an
// application the spool took is kept (given its final names) or withdrawn.
struct Ending {
  std::string_view words;
  int status;
  bool keepsApplication;
};

// One row per reason, in the enum's order.
inline constexpr Ending kEndings[] = {
    {"completed", 0, true},        // Completed
    {"run-time error", 1, true},   // RunTimeError
    {"break stop", 130, true},     // BreakStop
    {"carrier lost", 3, false},    // Carrier
    {"idle limit", 3, false},      // Idle
    {"time limit", 3, false},      // TimeUp
    {"stopped", 3, false},         // Stopped
    {"protocol error", 3, false},  // ProtocolError
};
static_assert(std::size(kEndings) == static_cast<std::size_t>(EndReason::ProtocolError) + 1);

constexpr const Ending& EndingOf(EndReason reason) {
  return kEndings[static_cast<std::size_t>(reason)];
}

}  // namespace zarn
