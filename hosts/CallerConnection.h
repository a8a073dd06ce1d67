#pragma once
#include <optional>

#include "core/Refusal.h"
#include "hosts/ConnectionKind.h"

namespace zarn {

// Where a door's caller is: on the terminal (the terminal host's, as in a local run), or on a
// byte stream read from `input` and written to `output`.
struct Connection {
  ConnectionKind kind = ConnectionKind::Terminal;
  int input = 0;
  int output = 1;
};

// What the board, or the command line, says of where the caller is.
struct CallerHandOver {
  std::optional<int> telnetSocket;  // the board's telnet socket handle
  bool localConsole = false;        // the board says the caller is at its console
  bool telnet = false;              // --telnet: standard input and output speak telnet
};

// The board's telnet socket; else, for a caller at the console, the terminal; else standard
// input and output, on the terminal host when either is a terminal. A terminal speaks no telnet:
// there --telnet means nothing. Refused when the board's handle is no open socket.
Refusable<Connection> ChooseConnection(const CallerHandOver& handOver);

// The caller's connection is let go before the sysop's command runs, so that it holds nobody:
// its descriptors become /dev/null (a board keeps its own copy of a handle it passed). A
// terminal stays the program's, as in a local run.
void LetGo(const Connection& connection);

}  // namespace zarn
