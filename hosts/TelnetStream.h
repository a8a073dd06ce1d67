#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/WireCodec.h"

namespace zarn {

// The telnet protocol on a caller's connection, as a codec that does no I/O (libtelnet
// underneath): bytes received become the caller's data and events, data to send becomes wire
// bytes. Chunking never matters: a command or a line end split across reads is one all the same.
class TelnetStream final : public WireCodec {
 public:
  TelnetStream();
  ~TelnetStream() override;
  TelnetStream(const TelnetStream&) = delete;
  TelnetStream& operator=(const TelnetStream&) = delete;

  // The server's offers: it echoes and suppresses go-ahead, asks for the window size and the
  // terminal type, and offers binary transfer both ways.
  void start() override;

  // Bytes from the connection. The caller's data is appended to `data`: telnet commands taken
  // out, IAC IAC as one 0xFF, and CR LF, CR NUL and a bare CR each as one CR (the Enter key).
  // Replies to the client's negotiation are queued on wire(), window sizes and terminal types
  // on the events. No byte of a subnegotiation is ever data: one longer than libtelnet keeps
  // (16 KiB) is dropped whole, up to the IAC SE (or other command) that ends it. Once failed(),
  // nothing more is taken.
  void receive(std::string_view bytes, std::string& data) override;

  // Whether the caller broke the protocol past going on: it started compression (COMPRESS2),
  // which this side never offers, or libtelnet gave up on the stream. Nothing from that point
  // of the wire on is inflated or parsed; what came before it has been delivered as usual.
  bool failed() const override;

  // Data for the caller's terminal, queued on wire(): every 0xFF doubled, so nothing sent can
  // become a command; a CR without its LF goes as CR NUL unless binary transfer is agreed.
  void send(std::string_view data) override;

  // Wire bytes waiting for the connection, in order. The host writes from the front and erases
  // what the connection took.
  std::string& wire() override;

  // The events since the last take, in order.
  std::vector<CallerEvent> takeEvents() override;

  bool tellsTerminalType() const override { return true; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarn
