/*
 * Plays the browser's half of a WebSocket: it asks for the upgrade, gathers the server's HTTP
 * response up to its blank line, then unwraps frames into telnet and telnet into the program's
 * data. Replies and typed keys pass through the telnet terminal and leave as frames in the send
 * buffer. Once an HTTP or framing error is set, receive ignores further bytes.
 */
#include "bench/BrowserTerminal.h"

namespace zarn {

namespace {

// The page's path on its own host.
constexpr std::string_view kPath = "/ws";
// A server's response that never ends is no upgrade.
constexpr std::size_t kResponseLimit = 4096;

}  // namespace

void BrowserTerminal::open(std::string& send) {
  send += websocket::UpgradeRequest(kPath);
}

void BrowserTerminal::Framed(std::string_view telnet, std::string& send) {
  if (!telnet.empty()) send += websocket::Frame(telnet);
}

void BrowserTerminal::receive(std::string_view wire, std::string& data, std::string& send) {
  if (!error_.empty()) return;
  // Declared out here because wire is pointed at it below and is still read after that block ends.
  std::string frames;  // past the response, when it ends in these bytes
  if (!upgraded_) {
    response_ += wire;
    const std::size_t end = response_.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (response_.size() > kResponseLimit) error_ = "no end to the server's HTTP response";
      return;
    }
    if (!response_.starts_with("HTTP/1.1 101 ")) {
      error_ = "the upgrade was refused: " + response_.substr(0, response_.find("\r\n"));
      return;
    }
    upgraded_ = true;
    frames = response_.substr(end + 4);
    response_ = {};
    wire = frames;
  }
  if (!frames_.feed(wire)) {
    error_ = "the server's frames are broken";
    return;
  }
  std::string answers;
  telnet_.receive(frames_.takeData(), data, answers);
  Framed(answers, send);
  const auto& controls = frames_.controls();
  // answered_ outlives the call, so a ping passed in one read isn't answered again in the next.
  for (; answered_ < controls.size(); ++answered_) {
    if (controls[answered_].first == websocket::kPing)
      send += websocket::Frame(controls[answered_].second, {.opcode = websocket::kPong});
  }
}

void BrowserTerminal::type(std::string_view keys, std::string& send) {
  std::string bytes;
  telnet_.type(keys, bytes);
  Framed(bytes, send);
}

const std::string& BrowserTerminal::error() const {
  return error_.empty() ? telnet_.error() : error_;
}

}  // namespace zarn
