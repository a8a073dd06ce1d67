#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/SessionEnding.h"
#include "core/TextScreen.h"

namespace zarn {

// Thrown by a host from present(), paceConsoleByte() or fetch() when the session with a caller
// ends under the program: the connection was lost, a limit ran out, or the system stopped the
// session, or the caller broke the wire's protocol past going on. Thrown once; the host then
// presents nothing more and its input has ended.
struct SessionLost {
  using Reason = EndReason;  // one of the endings that are not the program's own
  Reason reason;
};

// What the program needs of the world around the emulated screen: showing the screen,
// the console's pacing, the bell and redirected standard output. Two real ones implement it
// (the user's terminal, and a caller's terminal over a byte stream); tests use an in-memory
// one. A host keeps nothing of the screen: it is handed the screen each time it is to show it.
class Host {
 public:
  virtual ~Host() = default;
  // Bring the display up to date with `screen`; `scrolls` are the screen's scrolls since the
  // last present, for the renderer to replay.
  virtual void present(const TextScreen& screen, std::span<const ScrollEvent> scrolls) = 0;
  // Whether console bytes cost emulated time on this host at all; the same for its whole life.
  // Where they do not, paceConsoleByte() is never asked.
  virtual bool pacesConsole() const = 0;
  // One byte has reached the console device: charge its emulated time. True when the line has
  // run a frame ahead, so the screen is due to be presented now.
  virtual bool paceConsoleByte() = 0;
  // The bell; a display sends it with the next frame.
  virtual void bell() = 0;
  // Bytes for standard output when it is redirected (not the console).
  virtual void writeStandardOutput(std::string_view bytes) = 0;
};

}  // namespace zarn
