#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/WireCodec.h"

namespace zarn {

// A caller over WebSocket (RFC 6455) with telnet inside its binary messages, as the scene's web
// terminals speak it; a codec that does no I/O (wslay's frame layer underneath, over the bytes
// it is handed). The client speaks first: its HTTP upgrade request (ParseHttpRequest), answered
// with 101 and then telnet's offers in a binary frame. A request that is no upgrade is answered
// (400, 404, 426, or AnswerPlainGet's answer to a plain GET or HEAD, whole) and ends the
// session: failed() for a refused one, ended() for a plain GET or HEAD. An upgrade from an
// Origin that `origins` (NormalOrigin's, when there are any) does not hold is refused with 403.
// How the request was answered is an event, CallerOpening.
class WebSocketStream final : public WireCodec {
 public:
  // What one frame's payload and one message may hold.
  static constexpr std::size_t kFrameLimit = 64 * 1024;
  static constexpr std::size_t kMessageLimit = 64 * 1024;

  explicit WebSocketStream(std::vector<std::string> origins = {});
  ~WebSocketStream() override;
  WebSocketStream(const WebSocketStream&) = delete;
  WebSocketStream& operator=(const WebSocketStream&) = delete;

  // Nothing: the client speaks first.
  void start() override {}
  // Bytes from the connection: first the upgrade request, then frames. Binary messages'
  // payload goes to telnet, whose data is the caller's; a ping is answered with a pong, a close
  // with a close 1000, after which ended(). Failed (after a close 1002 is queued) on a refused
  // request, an unmasked frame, a text frame, a reserved bit or opcode, a frame or message
  // beyond its limit, a continuation with no message or a new message inside one, a malformed
  // close, or telnet's own failure. Once ended() or failed(), nothing more is taken.
  void receive(std::string_view bytes, std::string& data) override;
  bool failed() const override;
  // Data for the caller's terminal: telnet's wire bytes for it, in one binary frame. Nothing is
  // sent before the upgrade or after the close.
  void send(std::string_view data) override;
  std::string& wire() override;
  // How the request was answered, then telnet's events (window size, terminal type).
  std::vector<CallerEvent> takeEvents() override;
  bool tellsTerminalType() const override { return true; }
  // The request is answered: the upgrade is done, or the session is over.
  bool opened() const override;
  // The session is over in good order: the client closed, or a plain GET was answered.
  bool ended() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarn
