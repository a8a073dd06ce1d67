#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn {

// What the caller's client says of its terminal, on a protocol that tells.
struct CallerWindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const CallerWindowSize&) const = default;
};
struct CallerTerminalType {
  std::string name;  // as the client sent it, such as "ANSI" or "xterm-256color"
  bool operator==(const CallerTerminalType&) const = default;
};
// How the request that opens the connection was answered, on a protocol whose client speaks
// first (a WebSocket's HTTP request), and what it says of where the caller is.
struct CallerOpening {
  int status = 0;            // the HTTP status answered: 101, 200, 304, 400, 403, 404 …
  std::string what;          // for the log: the method and path, or why it was refused
  std::string forwardedFor;  // the last address X-Forwarded-For names, as sent; empty: none
  bool operator==(const CallerOpening&) const = default;
};
using CallerEvent = std::variant<CallerWindowSize, CallerTerminalType, CallerOpening>;

// What travels on a caller's byte stream, as a codec that does no I/O: bytes received become the
// caller's data and events, the screen's bytes to send become wire bytes. The stream host does
// the I/O around it; one codec per protocol (ConnectionKind's table chooses it). Chunking never
// matters: whatever is split across reads is taken as if it came in one.
class WireCodec {
 public:
  virtual ~WireCodec() = default;

  // What the protocol sends before anything else (queued on wire()).
  virtual void start() = 0;
  // Bytes from the connection: the caller's data appended to `data`, replies queued on wire(),
  // events on takeEvents(). Once failed(), nothing more is taken.
  virtual void receive(std::string_view bytes, std::string& data) = 0;
  // Whether the caller broke the protocol past going on.
  virtual bool failed() const = 0;
  // The screen's bytes for the caller's terminal, queued on wire() as the protocol frames them.
  virtual void send(std::string_view data) = 0;
  // Wire bytes waiting for the connection, in order. The host writes from the front and erases
  // what the connection took.
  virtual std::string& wire() = 0;
  // The events since the last take, in order.
  virtual std::vector<CallerEvent> takeEvents() = 0;
  // Whether the protocol can report the caller's terminal type, so that it is worth awaiting.
  virtual bool tellsTerminalType() const = 0;
  // Whether the protocol's opening is done (a WebSocket's upgrade), so that the caller's
  // terminal can be spoken to; most protocols have none.
  virtual bool opened() const { return true; }
  // Whether the caller ended the protocol's session in good order (a WebSocket's close): the
  // session then ends as a hangup does.
  virtual bool ended() const { return false; }
};

}  // namespace zarn
