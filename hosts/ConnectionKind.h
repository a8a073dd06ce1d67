#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/WireCodec.h"

namespace zarn {

// How a caller reaches the program. Each kind is one row of the table in ConnectionKind.cpp:
// its name and the codec its byte stream speaks.
enum class ConnectionKind : std::uint8_t {
  Terminal,   // a terminal: the local one, or a pty from the board or sshd
  Stream,     // a pipe or socket without a protocol
  Telnet,     // a socket spoken to in telnet
  WebSocket,  // a browser's WebSocket, with telnet inside
};
inline constexpr std::size_t kConnectionKindCount = 4;

// The kind's name, as the session record and the log give it ("terminal", "stream", "telnet",
// "websocket").
std::string_view ConnectionName(ConnectionKind kind);

// The codec for a caller's byte stream of this kind; none for a terminal, which has no stream.
// A WebSocket's takes upgrades from `origins` alone when there are any (NormalOrigin's).
std::unique_ptr<WireCodec> MakeWireCodec(ConnectionKind kind,
                                         const std::vector<std::string>& origins = {});

}  // namespace zarn
