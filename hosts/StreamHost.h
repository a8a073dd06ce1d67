#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Host.h"
#include "core/KeyDecoder.h"
#include "core/Keyboard.h"
#include "core/Renderer.h"

namespace zarn {

struct StreamHostOptions {
  int input = 0;         // descriptor the caller's bytes come from
  int output = 1;        // descriptor the caller's terminal is written to (may equal input)
  bool telnet = false;   // speak telnet on the connection
  RenderOptions render;  // the renderer's profile; door mode passes the BBS one
  KeyDecoder::Charset charset = KeyDecoder::Charset::Cp437;
  long baud = 14400;  // console pacing, as on the local terminal
  // No byte at all from the caller for this long ends the session.
  std::optional<std::chrono::seconds> idleLimit;
  // The session ends at this time (the minutes the board gave the caller).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // A connection that takes none of the bytes waiting for it for this long is taken as lost.
  std::chrono::milliseconds stallLimit = std::chrono::minutes(1);
};

// The host for a caller at the far end of a byte stream (a socket or pipes from a board or a
// socket-activation engine): no termios, no signals from a terminal. It presents the screen on
// the caller's terminal, reads keys from the stream, paces the console as HostTerminal does,
// and speaks telnet when asked. The window is 80x25 unless telnet reports its size (NAWS):
// smaller than 80x25 shows the request to enlarge it, and a new size repaints. The descriptors
// are made non-blocking while it runs and given back as they were found.
//
// The session ends under the program with SessionLost, thrown by present(), paceConsoleByte()
// or fetch(), whichever notices first: Carrier when the connection ends or fails (end of
// input, a hangup, a read or write error, or bytes waiting that it takes none of for the
// stall limit; output is queued up to a bound, beyond which a frame waits); Idle or TimeUp when a
// limit runs out, after the bell a minute before (halfway for an idle limit of two minutes or
// less). Nothing is ever written to standard error.
class StreamHost final : public Host, public KeySource {
 public:
  explicit StreamHost(const StreamHostOptions& options);
  // Sends what is still queued, and SGR 0 with the cursor shown if a frame went out, waiting a
  // few seconds at most; nothing after a lost connection.
  ~StreamHost() override;
  StreamHost(const StreamHost&) = delete;
  StreamHost& operator=(const StreamHost&) = delete;

  // Host
  void present(const TextScreen& screen, std::span<const ScrollEvent> scrolls) override;
  bool paceConsoleByte() override;
  void bell() override;
  // The connection is both the console and standard output: a machine on this host treats
  // standard output as the console, so this is never asked for. Bytes given anyway are
  // dropped, never sent around the screen.
  void writeStandardOutput(std::string_view bytes) override;
  // KeySource
  bool fetch(std::vector<Key>& out, bool block) override;

  // The terminal type the telnet client reported, once known (empty before).
  const std::string& terminalType() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarn
