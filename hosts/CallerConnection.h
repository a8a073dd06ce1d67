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
  bool telnet = false;              // --telnet: standard input and output speak telnet
  bool websocket = false;           // --websocket: the caller speaks WebSocket, telnet inside
};

// The board's telnet socket; else standard input and output, whatever the board says of a
// local caller: a door's caller is never the controlling terminal's when these are not it.
// There a terminal (either of the two) is the terminal host's, a TCP socket is the caller's
// raw telnet connection, and a pipe or a Unix socket is a plain byte stream, in telnet only
// with --telnet (a board that relays its caller speaks telnet itself). A terminal speaks no
// telnet: there --telnet means nothing. Refused when the board's handle is no open socket.
Refusable<Connection> ChooseConnection(const CallerHandOver& handOver);

// The caller's connection is let go before the sysop's command runs, so that it holds nobody:
// its descriptors become /dev/null (a board keeps its own copy of a handle it passed). A
// terminal stays the program's, as in a local run.
void LetGo(const Connection& connection);

}  // namespace zarn
