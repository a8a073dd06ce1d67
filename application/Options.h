#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "application/DoorSession.h"
#include "core/Refusal.h"
#include "hosts/HostTerminal.h"

namespace zarn {

// What the command line asks for. With no options the program runs exactly as it always has.
struct Options {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  HostOptions host;
  bool baudGiven = false;  // --baud: it paces the drawings whatever a drop file's line rate

  // Door mode: a board's caller, with or without a drop file.
  std::string dropFile;    // --door FILE; empty: none
  bool telnet = false;     // --telnet: the connection speaks telnet
  bool websocket = false;  // --websocket: the connection speaks WebSocket, telnet inside
  // --origin URL[,URL…]: the Origins a WebSocket's upgrade may come from (as NormalOrigin
  // gives them); empty: any, or none.
  std::vector<std::string> origins;
  DoorSettings door;    // --spool DIR, --on-application COMMAND
  std::string logFile;  // --log FILE; empty: no log
  // --idle MINUTES: no key at all for this long ends the session; none with --idle 0.
  std::optional<std::chrono::seconds> idleLimit = std::chrono::minutes(10);
  // --max-minutes MINUTES: every session ends after this long, whatever the caller does (the
  // board's minutes from a drop file when they are fewer); none with --max-minutes 0.
  std::optional<std::chrono::seconds> sessionLimit = std::chrono::minutes(60);

  // A door option alone (--spool, --log, --idle, --max-minutes, --on-application) also makes a
  // door session: a caller on this terminal, such as an SSH login whose forced command runs the
  // program.
  bool doorOptionGiven = false;

  bool doorMode() const { return !dropFile.empty() || telnet || websocket || doorOptionGiven; }
};

// The command line's options, one row each in Options.cpp's table, which also gives the usage.
// Refused with one line that says what was wrong.
Refusable<Options> ParseOptions(int argc, const char* const* argv);
// What --help prints.
const std::string& Usage();

}  // namespace zarn
