#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyDecoder.h"
#include "core/Renderer.h"
#include "hosts/CallerHost.h"
#include "hosts/ConnectionKind.h"

namespace zarn {

struct StreamHostOptions {
  int input = 0;   // descriptor the caller's bytes come from
  int output = 1;  // descriptor the caller's terminal is written to (may equal input)
  // What the connection speaks: Stream (plain bytes) or Telnet; a Terminal is no stream.
  ConnectionKind connection = ConnectionKind::Stream;
  // A WebSocket's: the Origins it takes an upgrade from (NormalOrigin's); empty: any.
  std::vector<std::string> origins;
  // The renderer's profile (door mode passes the BBS one); its charset is also the keys'.
  RenderOptions render;
  long baud = 14400;  // console pacing, as on the local terminal
  // No byte at all from the caller for this long ends the session.
  std::optional<std::chrono::seconds> idleLimit;
  // The session ends at this time (the minutes the board gave the caller).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // A connection that takes none of the bytes waiting for it for this long is taken as lost.
  std::chrono::milliseconds stallLimit = std::chrono::minutes(1);
  // The time the limits, the stall, the pings, the pacing and the lone-Esc rule are measured on
  // (the waits for the terminal type and for the last bytes at the end are real time).
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// The host for a caller at the far end of a byte stream (a socket or pipes from a board or a
// socket-activation engine): no termios, no signals from a terminal. It presents the screen on
// the caller's terminal, reads keys from the stream, paces the console as HostTerminal does,
// and speaks the connection's protocol through its codec (plain bytes, telnet). The window is
// 80x25 unless the protocol reports its size (telnet's NAWS):
// smaller than 80x25 shows the request to enlarge it, and a new size repaints. The descriptors
// are made non-blocking while it runs and given back as they were found.
//
// The session ends under the program with SessionLost, thrown by present(), paceConsoleByte()
// or fetch(), whichever notices first: Carrier when the connection ends or fails (end of
// input, a hangup, a read or write error, or bytes waiting that it takes none of for the
// stall limit; output is queued up to a bound, beyond which a frame waits); Idle or TimeUp when a
// limit runs out, after the bell a minute before (halfway for an idle limit of two minutes or
// less); Stopped when a signal comes whose default action ends the program (SIGTERM from a
// service manager stopping the session or its run-time limit, SIGINT, SIGQUIT, SIGUSR1, SIGALRM,
// the real-time ones …), and Carrier for SIGHUP, each unless it was ignored at start; the
// dispositions found are given back at the end; ProtocolError when a telnet caller breaks the
// protocol past going on (starts compression, which is never offered), also while the terminal
// type is awaited; Carrier too when a WebSocket caller closes, or sends nothing at all for half a
// minute after the ping that half a minute of silence brings (any byte is an answer; only keys
// count for the idle limit).
// Nothing is ever written to standard error.
class StreamHost final : public CallerHost {
 public:
  explicit StreamHost(const StreamHostOptions& options);
  ~StreamHost() override;  // gives the connection back
  StreamHost(const StreamHost&) = delete;
  StreamHost& operator=(const StreamHost&) = delete;

  // Host
  [[gnu::hot]] void present(const TextScreen& screen,
                            std::span<const ScrollEvent> scrolls) override;
  bool pacesConsole() const override;
  bool paceConsoleByte() override;
  void bell() override;
  // The connection is both the console and standard output: a machine on this host treats
  // standard output as the console, so this is never asked for. Bytes given anyway are
  // dropped, never sent around the screen.
  void writeStandardOutput(std::string_view bytes) override;
  // KeySource
  [[gnu::hot]] bool fetch(std::vector<Key>& out, bool block) override;
  // CallerHost: the connection is the console, input and output.
  bool inputIsConsole() const override { return true; }
  bool outputIsConsole() const override { return true; }
  // Sends what is still queued, and SGR 0 with the cursor shown if a frame went out, waiting a
  // few seconds at most (nothing after a lost connection); then the descriptors' flags and the
  // signals' dispositions as found.
  void giveBack() override;

  // Before the first frame, on telnet: waits up to `limit` for the client to report its
  // terminal type and returns it (its first 40 characters, as many as a name has); empty when
  // the client has not told in time (one that refuses to tell is seen only so: libtelnet keeps
  // a refusal of an offer to itself), or the connection speaks no telnet. Its window size, if it
  // comes meanwhile, is taken in; what the caller types meanwhile is kept for the first fetch, up
  // to a few KB: a caller who types more ends the wait. SessionLost when the connection ends or
  // fails meanwhile, a signal stops it, or the caller breaks the protocol.
  std::string awaitTerminalType(std::chrono::milliseconds limit);
  // Before anything else, on a protocol whose client speaks first (a WebSocket's upgrade
  // request): waits up to `limit` for the opening to be done. SessionLost Idle when it is not
  // done in time; as the waits for the terminal type otherwise (a refused request is a
  // protocol error; a plain GET, once its answer is written whole, is Carrier). Returns at once
  // on other protocols.
  void awaitOpening(std::chrono::milliseconds limit);
  // Before the first frame: how to speak to the caller's terminal, in place of the options'.
  void setRendering(const RenderOptions& render);
  // How the request that opened the connection was answered, once it was (a WebSocket's).
  const std::optional<CallerOpening>& opening() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarn
