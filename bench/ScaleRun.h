#pragma once
#include <string>

namespace zarn {

// Callers by the thousand, of each kind (BBS terminals on telnet, browsers on WebSocket), on
// loopback TCP to systemd's socket-activation engine, which runs `program` for each connection.
// Prints the figures at 10, 100, 500 and 1,000 callers against their goals, one table a kind. The
// floor of the CPU per echoed key is `readlineFloor` typed beside the callers at their pace;
// `readlineHotUs`, its CPU per key typed back to back, is shown with it. Throws when a stage misses
// its deadline.
int RunScale(const std::string& program, const std::string& readlineFloor, double readlineHotUs);

}  // namespace zarn
