#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "bench/CallerTerminal.h"
#include "bench/TelnetTerminal.h"
#include "tests/support/WebSocketClient.h"

namespace zarn {

// A browser's side of a WebSocket to the program, as the web page speaks it: its upgrade
// request first, then the BBS terminal's telnet (TelnetTerminal) inside masked binary frames;
// the server's pings are answered with pongs, as a browser does.
class BrowserTerminal final : public CallerTerminal {
 public:
  void open(std::string& send) override;
  void receive(std::string_view wire, std::string& data, std::string& send) override;
  void type(std::string_view keys, std::string& send) override;
  const std::string& error() const override;

 private:
  // Telnet's bytes, in a binary frame.
  static void Framed(std::string_view telnet, std::string& send);

  TelnetTerminal telnet_;
  bool upgraded_ = false;
  std::string response_;  // the server's HTTP response so far
  websocket::ServerFrames frames_;
  std::size_t answered_ = 0;  // of the server's control frames
  std::string error_;
};

}  // namespace zarn
