#pragma once
#include <string>

namespace zarn {

// Callers by the thousand: BBS terminals on loopback telnet to systemd's socket-activation
// engine, which runs `program` in door mode for each connection. Prints the figures at 10, 100,
// 500 and 1,000 callers against their goals as one table. The floor of the CPU per echoed key
// is `readlineFloor` typed beside the callers at their pace; `readlineHotUs`, its CPU per key
// typed back to back, is shown with it. Throws when a stage misses its deadline.
int RunScale(const std::string& program, const std::string& readlineFloor, double readlineHotUs);

}  // namespace zarn
