#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/KeyDecoder.h"
#include "core/Keyboard.h"
#include "core/Renderer.h"
#include "core/TextScreen.h"
#include "hosts/CallerHost.h"

namespace zarn {

struct HostOptions {
  long baud = 14400;  // console bytes cost 10 bits each; 0: the console is instant
  std::optional<KeyDecoder::Charset> charset;  // none: as TERM says
  std::optional<ColourMode> colour;            // none: as TERM and COLORTERM say
  // A door's drop file names the caller's emulation: the terminal is a BBS terminal, whatever
  // TERM says (on a board's pseudo-terminal TERM is the board's choice, not the caller's).
  bool dropFileEmulation = false;
  // A door's limits on its caller's session (none in a local run): no key at all for this
  // long, and the end of the minutes the board gave the caller.
  std::optional<std::chrono::seconds> idleLimit = {};
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
  // A door's caller on this terminal: the end of the input (a hangup, SIGHUP ignored from then
  // on) is the caller gone, and a signal that would end the program (SIGTERM, SIGINT, …) ends
  // the session instead, as on a stream (StopSignals), so that it ends as every session does. A
  // local run's terminal is given back and the signal then takes its course.
  bool callerSession = false;
};

// The only code that touches the real terminal. It finds out at start whether standard input
// and output are terminals, takes the display (standard output when it is a terminal, else
// /dev/tty, else none; in a caller's session standard input when it is the terminal, never
// /dev/tty), puts it in raw mode, presents the TextScreen it is handed on it, reads
// keys from it (or bytes from redirected standard input), paces console output, and gives the
// terminal back exactly as it found it on every way out, signals included. With limits in its
// options, fetch() ends the session with SessionLost (Idle or TimeUp) when one runs out, after
// the bell with the frame before; in a caller's session also Carrier at the end of the input
// and Stopped at a stop request, from fetch() or present(). Nothing is presented after that,
// and giveBack() still gives the terminal back.
class HostTerminal final : public CallerHost {
 public:
  explicit HostTerminal(const HostOptions& options);
  ~HostTerminal() override;  // gives the terminal back
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // False when there is a terminal to draw on and TERM says it cannot show the screen: the
  // terminal is then left exactly as it was, and the program is not to run.
  bool usable() const;
  bool inputIsConsole() const override;
  bool outputIsConsole() const override;

  // Give the terminal back now (idempotent): SGR reset, default cursor shape, cursor visible,
  // autowrap on, the saved termios and file status flags restored, the signals' dispositions
  // as found.
  void giveBack() override;

  // Host
  [[gnu::hot]] void present(const TextScreen& screen,
                            std::span<const ScrollEvent> scrolls) override;
  bool pacesConsole() const override;
  bool paceConsoleByte() override;
  void bell() override;
  void writeStandardOutput(std::string_view bytes) override;
  // KeySource
  [[gnu::hot]] bool fetch(std::vector<Key>& out, bool block) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarn
