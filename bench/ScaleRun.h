#pragma once
#include <string>

namespace zarn {

// Callers by the thousand, of each kind (BBS terminals on telnet, browsers on WebSocket), on
// loopback TCP to systemd's socket-activation engine, which runs `program` for each connection.
// Prints the figures at 10, 100, 500 and 1,000 callers against their goals, one table a kind. The
// floors of the CPU per echoed key are typed beside the callers at their pace: `readlineFloor`
// and `echoFloor`, each on loopback TCP behind an engine of its own; `hot`, the
// pseudo-terminal table's CPU per key typed back to back, is shown with them. Throws when a
// stage misses its deadline.
struct HotKeyCpu {
  double programUs = 0, echoUs = 0, readlineUs = 0;
};
int RunScale(const std::string& program, const std::string& echoFloor,
             const std::string& readlineFloor, const HotKeyCpu& hot);

}  // namespace zarn
