// The upgrade request and the WebSocket codec against whatever a caller sends.
//
// Input: byte 0 holds flags (bit 0: the body is frames to build, else wire bytes), byte 1 the
// count (0-15) of the length bytes that follow it; the rest is the body.
//
// Request: the body read as a request is taken only within the limits: its length at most
// kHttpRequestLimit, at most kHttpHeaderLimit header lines; it is incomplete only while shorter
// than the limit.
//
// Answer: a plain GET or HEAD taken is answered with 200, 304 or 404, whole: its Content-Length
// that of the body that follows (none for HEAD or 304), Connection: close, nosniff.
//
// Chunking: a browser's upgrade request and then the body, received whole, in pieces of the
// length bytes' lengths taken in turn, and byte by byte, give the same data, failure and end,
// and the same response, payload and control frames sent; so does the body alone as the
// request, from any origin or from a board's alone.
//
// Control frames: the body read as segments, [kind][n][n bytes] over and over, each a masked
// client frame: kind bit 0 a ping (else a pong) when bit 1 is set, else a binary frame whose
// message stays open while bit 2 is set (the next data frame is its continuation). The data
// frames' bytes with no CR or 0xFF (which telnet would take as line ends or commands) are
// exactly the data received; nothing of a control frame is; each ping gets its pong.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hosts/HttpRequest.h"
#include "hosts/WebSocketStream.h"
#include "tests/fuzz/Check.h"
#include "tests/support/WebSocketClient.h"

namespace zarn {

namespace {

using namespace websocket;

struct Outcome {
  std::string data;
  // What the browser makes of the wire: the HTTP response, the binary frames' payload and the
  // control frames (how telnet's replies are cut into frames may differ with the pieces); or
  // the answer's body when the request opened no WebSocket.
  std::string response;
  std::string sent;
  std::vector<std::pair<std::uint8_t, std::string>> controls;
  bool failed = false;
  bool ended = false;
  int status = 0;  // how the request was answered, as the codec reports it
  bool operator==(const Outcome&) const = default;
};

// The Origins a board's program takes an upgrade from.
const std::vector<std::string> kBoard = {"https://bbs.example", "http://localhost:8080"};

Outcome Receive(const std::vector<std::string_view>& pieces,
                const std::vector<std::string>& origins = {}) {
  WebSocketStream codec(origins);
  codec.start();
  Outcome out;
  for (const std::string_view piece : pieces) codec.receive(piece, out.data);
  for (const CallerEvent& event : codec.takeEvents())
    if (const auto* opening = std::get_if<CallerOpening>(&event)) out.status = opening->status;
  std::string wire = codec.wire();
  const std::size_t end = wire.find("\r\n\r\n");
  out.response = wire.substr(0, end == wire.npos ? wire.size() : end + 4);
  wire.erase(0, out.response.size());
  out.failed = codec.failed();
  out.ended = codec.ended();
  if (!out.response.starts_with("HTTP/1.1 101 ")) {
    out.sent = wire;  // an answer's body, whole
    return out;
  }
  ServerFrames browser;
  check(browser.feed(wire), "the server's frames are well formed");
  out.sent = browser.takeData();
  out.controls = browser.controls();
  return out;
}

void CheckRequest(std::string_view body) {
  const HttpParse parsed = ParseHttpRequest(body);
  if (std::holds_alternative<HttpIncomplete>(parsed))
    check(body.size() < kHttpRequestLimit, "incomplete only while short");
  const auto* request = std::get_if<HttpRequest>(&parsed);
  if (request == nullptr) return;
  check(request->length <= kHttpRequestLimit && request->length <= body.size(),
        "a request within the size limit");
  const std::string_view head = body.substr(0, request->length);
  std::size_t lines = 0;
  for (std::size_t at = head.find("\r\n"); at != head.npos; at = head.find("\r\n", at + 2)) ++lines;
  // The request line and the blank line besides the headers.
  check(lines <= kHttpHeaderLimit + 2, "a request within the header limit");
  check(!request->upgrade() || request->key.size() == 24, "a key of 16 bytes in base64");
  check(!request->upgrade() || request->path == kWebSocketPath, "an upgrade of its one path");
  if (request->upgrade()) return;
  const HttpAnswer answer = AnswerPlainGet(*request);
  check(answer.status == 200 || answer.status == 304 || answer.status == 404, "a plain status");
  const std::size_t end = answer.bytes.find("\r\n\r\n");
  check(end != std::string::npos, "the answer's header lines end");
  const std::string_view reply = std::string_view(answer.bytes).substr(0, end + 2);
  const std::size_t bodySize = answer.bytes.size() - end - 4;
  check(reply.starts_with("HTTP/1.1 " + std::to_string(answer.status) + " "), "its status line");
  check(reply.find("\r\nConnection: close\r\n") != reply.npos, "one request a connection");
  check(reply.find("\r\nX-Content-Type-Options: nosniff\r\n") != reply.npos, "nosniff");
  if (answer.status == 200) {
    const std::size_t at = reply.find("\r\nContent-Length: ");
    check(at != reply.npos, "a Content-Length");
    const std::string_view length = reply.substr(at + 18, reply.find("\r\n", at + 2) - at - 18);
    check(request->head || length == std::to_string(bodySize), "the length of what follows");
  }
  check(bodySize == 0 || (answer.status == 200 && !request->head), "a body only in a 200 to GET");
}

void CheckChunking(std::string_view body, const std::vector<std::size_t>& lengths) {
  const std::string wire = UpgradeRequest() + std::string(body);
  const Outcome whole = Receive({wire});
  check(Receive(Pieces(wire, lengths)) == whole, "split as the lengths say");
  check(Receive(Pieces(wire, {})) == whole, "byte by byte");
  for (const std::vector<std::string>& origins : {std::vector<std::string>{}, kBoard}) {
    const Outcome request = Receive({body}, origins);
    check(Receive(Pieces(body, lengths), origins) == request, "a request split");
    check(request.status != 403 || (!origins.empty() && request.failed),
          "403 only with a list, and failed");
  }
}

void CheckControlFrames(std::string_view body) {
  std::string wire = UpgradeRequest();
  std::string expected;
  std::vector<std::string> pings;
  bool inMessage = false;
  while (body.size() >= 2) {
    const auto kind = static_cast<std::uint8_t>(body[0]);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::uint8_t>(body[1]) % 126, body.size() - 2);
    std::string payload(body.substr(2, n));
    body.remove_prefix(2 + n);
    if ((kind & 2) != 0) {
      const bool ping = (kind & 1) != 0;
      wire += Frame(payload, {.opcode = ping ? kPing : kPong});
      if (ping) pings.push_back(payload);
      continue;
    }
    std::erase_if(payload, [](char c) { return c == '\r' || c == '\xFF'; });
    const bool open = (kind & 4) != 0;
    wire += Frame(payload, {.opcode = inMessage ? kContinuation : kBinary, .fin = !open});
    inMessage = open;
    expected += payload;
  }
  WebSocketStream codec;
  std::string data;
  codec.receive(wire, data);
  check(!codec.failed() && !codec.ended(), "well-formed frames are taken");
  check(data == expected, "the data frames' bytes, nothing of a control frame");
  std::string answer = codec.wire();
  answer.erase(0, answer.find("\r\n\r\n") + 4);
  ServerFrames browser;
  check(browser.feed(answer), "the server's frames are well formed");
  std::vector<std::string> pongs;
  for (const auto& [opcode, payload] : browser.controls())
    if (opcode == kPong) pongs.push_back(payload);
  check(pongs == pings, "each ping its pong");
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  if (size < 2) return 0;
  const bool frames = (data[0] & 1) != 0;
  const std::size_t count = std::min<std::size_t>(data[1] & 0x0F, size - 2);
  std::vector<std::size_t> lengths(data + 2, data + 2 + count);
  const std::string_view body(reinterpret_cast<const char*>(data) + 2 + count, size - 2 - count);
  CheckRequest(body);
  if (frames) {
    CheckControlFrames(body);
  } else {
    CheckChunking(body, lengths);
  }
  return 0;
}
