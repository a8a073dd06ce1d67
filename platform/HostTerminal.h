#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Host.h"
#include "platform/Keyboard.h"
#include "platform/TextScreen.h"

struct HostOptions {
  enum class Charset { FromLocale, Utf8, Cp437 };
  enum class Colour { FromEnvironment, Ansi16, TrueColour };
  long baud = 14400;  // console bytes cost 10 bits each; 0: the console is instant
  Charset charset = Charset::FromLocale;
  Colour colour = Colour::FromEnvironment;
};

// The only code that touches the real terminal. It finds out at start whether standard input
// and output are terminals, takes the display (standard output when it is a terminal, else
// /dev/tty, else none), puts it in raw mode, presents the TextScreen on it, reads keys from it
// (or bytes from redirected standard input), paces console output, and gives the terminal back
// exactly as it found it on every way out, signals included.
class HostTerminal : public Host, public KeySource {
 public:
  explicit HostTerminal(const HostOptions& options);
  ~HostTerminal() override;  // gives the terminal back
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  bool inputIsConsole() const;
  bool outputIsConsole() const;

  // The screen to present; set once the machine that owns it exists. Presenting takes the
  // screen's log of scrolls.
  void attach(TextScreen& screen);
  // Give the terminal back now (idempotent): SGR reset, default cursor shape, cursor visible,
  // autowrap on, the saved termios and file status flags restored.
  void restore();

  // Host
  void present() override;
  void paceConsoleByte() override;
  void bell() override;
  void writeStandardOutput(std::string_view bytes) override;
  // KeySource
  bool fetch(std::vector<Key>& out, bool block) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
