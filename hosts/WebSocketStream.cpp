#include "hosts/WebSocketStream.h"

#include <wslay/wslay.h>

#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "hosts/HttpRequest.h"
#include "hosts/TelnetStream.h"
#include "hosts/WslayInput.h"

namespace zarn {

namespace {

constexpr std::size_t kControlLimit = 125;  // a control frame's payload (RFC 6455, 5.5)
// What the log is told of a path: enough to tell a file, not a caller's 8 KiB.
constexpr std::size_t kLoggedPathLimit = 100;

enum class Phase : std::uint8_t { Request, Open, Ended, Failed };

}  // namespace

struct WebSocketStream::State {
  explicit State(std::vector<std::string> o) : origins(std::move(o)) {}

  std::vector<std::string> origins;  // the Origins an upgrade may come from; empty: any
  Phase phase = Phase::Request;
  std::optional<CallerOpening> opening;  // how the request was answered, until taken
  std::string request;                   // the upgrade request so far
  TelnetStream telnet;
  std::string wire;
  wslay_frame_context_ptr framer = nullptr;
  std::string_view input;  // what wslay has yet to read of the bytes received
  // The frame being read: its header's fields, its payload bytes still to come, and a control
  // frame's payload.
  std::uint8_t opcode = 0;
  std::uint64_t frameLeft = 0;
  std::string control;
  bool inMessage = false;  // a binary message's final frame has not come yet
  std::uint64_t messageSize = 0;
  std::string ping;  // the keep-alive's frame, the same every time

  static ssize_t Send(const std::uint8_t* data, std::size_t length, int, void* user) {
    static_cast<State*>(user)->wire.append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
  }
  static ssize_t Receive(std::uint8_t* buffer, std::size_t length, int, void* user) {
    return TakeInput(static_cast<State*>(user)->input, buffer, length);
  }

  void frame(std::uint8_t opcode, std::string_view payload) {
    wslay_frame_iocb iocb{};
    iocb.fin = 1;
    iocb.opcode = opcode;
    iocb.payload_length = payload.size();
    iocb.data = reinterpret_cast<const std::uint8_t*>(payload.data());
    iocb.data_length = payload.size();
    // The callback takes everything, so wslay writes the frame whole, a piece at a time.
    do {
      const ssize_t sent = wslay_frame_send(framer, &iocb);
      if (sent < 0) throw std::bad_alloc();  // only a bad argument, which this never passes
      iocb.data += sent;
      iocb.data_length -= static_cast<std::size_t>(sent);
    } while (iocb.data_length > 0);
  }
  // Telnet's wire bytes since the last, in a binary frame.
  void sendTelnet() {
    std::string& bytes = telnet.wire();
    if (bytes.empty()) return;
    frame(WSLAY_BINARY_FRAME, bytes);
    bytes.clear();
  }
  void close(std::uint16_t code) {
    const char payload[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    frame(WSLAY_CONNECTION_CLOSE, {payload, sizeof payload});
  }
  void fail(std::uint16_t code) {
    if (phase == Phase::Open) close(code);
    phase = Phase::Failed;
  }

  void refuse(int status, std::string why, std::string forwardedFor) {
    wire += RefusalResponse(status);
    opening = {status, std::move(why), std::move(forwardedFor)};
    phase = Phase::Failed;
  }

  void upgrade(std::string& data) {
    const HttpParse parsed = ParseHttpRequest(request);
    if (std::holds_alternative<HttpIncomplete>(parsed)) return;
    if (const auto* refused = std::get_if<HttpRefusal>(&parsed))
      return refuse(refused->status, refused->why, "");
    const auto& taken = std::get<HttpRequest>(parsed);
    if (!taken.upgrade()) {
      HttpAnswer answer = AnswerPlainGet(taken);
      wire += answer.bytes;
      opening = {answer.status,
                 (taken.head ? "HEAD " : "GET ") + taken.path.substr(0, kLoggedPathLimit),
                 taken.forwardedFor};
      phase = Phase::Ended;
      return;
    }
    if (!OriginAllowed(taken.origin, origins))
      return refuse(403, "an upgrade from an Origin not allowed", taken.forwardedFor);
    opening = {101, "GET " + taken.path, taken.forwardedFor};  // the one path
    wire += UpgradeResponse(taken.key);
    phase = Phase::Open;
    telnet.start();
    sendTelnet();
    // Frames the client sent right behind its request.
    const std::string rest = request.substr(taken.length);
    request = {};
    received(rest, data);
  }

  // The header of a frame that begins: what this side refuses of it.
  bool acceptable(const wslay_frame_iocb& f) {
    if (f.mask == 0 || f.rsv != WSLAY_RSV_NONE) return false;
    if (wslay_is_ctrl_frame(f.opcode)) {
      const bool known =
          f.opcode == WSLAY_CONNECTION_CLOSE || f.opcode == WSLAY_PING || f.opcode == WSLAY_PONG;
      return known && f.fin == 1 && f.payload_length <= kControlLimit;
    }
    if (f.opcode == WSLAY_BINARY_FRAME) {
      if (inMessage) return false;
      inMessage = true;
      messageSize = 0;
    } else if (f.opcode != WSLAY_CONTINUATION_FRAME || !inMessage) {
      return false;  // text, a reserved opcode, or a continuation of nothing
    }
    messageSize += f.payload_length;
    if (f.fin == 1) inMessage = false;
    return f.payload_length <= kFrameLimit && messageSize <= kMessageLimit;
  }

  // A control frame, once whole.
  void controlled() {
    if (opcode == WSLAY_PING) {
      frame(WSLAY_PONG, control);
    } else if (opcode == WSLAY_CONNECTION_CLOSE) {
      if (control.size() == 1) return fail(WSLAY_CODE_PROTOCOL_ERROR);
      close(WSLAY_CODE_NORMAL_CLOSURE);
      phase = Phase::Ended;
    }
  }

  void received(std::string_view bytes, std::string& data) {
    input = bytes;
    while (phase == Phase::Open) {
      wslay_frame_iocb f{};
      const ssize_t n = wslay_frame_recv(framer, &f);
      if (n == WSLAY_ERR_WANT_READ) break;
      if (n < 0) return fail(WSLAY_CODE_PROTOCOL_ERROR);
      if (frameLeft == 0) {  // a frame begins
        if (!acceptable(f)) {
          const bool tooBig = f.payload_length > kFrameLimit || messageSize > kMessageLimit;
          return fail(tooBig ? WSLAY_CODE_MESSAGE_TOO_BIG : WSLAY_CODE_PROTOCOL_ERROR);
        }
        opcode = f.opcode;
        frameLeft = f.payload_length;
        control.clear();
      }
      const std::string_view payload(reinterpret_cast<const char*>(f.data), f.data_length);
      frameLeft -= payload.size();
      if (wslay_is_ctrl_frame(opcode)) {
        control += payload;
        if (frameLeft == 0) controlled();
        continue;
      }
      telnet.receive(payload, data);
      // Telnet's replies to the client's negotiation, up to a failure too: as they would have
      // gone had the payload come in pieces.
      sendTelnet();
      if (telnet.failed()) return fail(WSLAY_CODE_PROTOCOL_ERROR);
    }
    input = {};
  }
};

WebSocketStream::WebSocketStream(std::vector<std::string> origins)
    : state_(std::make_unique<State>(std::move(origins))) {
  static constexpr wslay_frame_callbacks kCallbacks = {&State::Send, &State::Receive, nullptr};
  if (wslay_frame_context_init(&state_->framer, &kCallbacks, state_.get()) != 0)
    throw std::bad_alloc();
  state_->frame(WSLAY_PING, {});
  state_->ping = std::exchange(state_->wire, {});
}

WebSocketStream::~WebSocketStream() {
  wslay_frame_context_free(state_->framer);
}

void WebSocketStream::receive(std::string_view bytes, std::string& data) {
  State& s = *state_;
  if (s.phase == Phase::Request) {
    // Bounded by the parser, which refuses a request with no end within its limit: what is
    // held is less than that and one piece received.
    s.request += bytes;
    s.upgrade(data);
    return;
  }
  if (s.phase == Phase::Open) s.received(bytes, data);
}

bool WebSocketStream::failed() const {
  return state_->phase == Phase::Failed;
}

void WebSocketStream::send(std::string_view data) {
  State& s = *state_;
  if (s.phase != Phase::Open) return;
  s.telnet.send(data);
  s.sendTelnet();
}

std::string& WebSocketStream::wire() {
  return state_->wire;
}

std::vector<CallerEvent> WebSocketStream::takeEvents() {
  State& s = *state_;
  std::vector<CallerEvent> events;
  if (s.opening) events.emplace_back(*std::exchange(s.opening, std::nullopt));
  for (CallerEvent& event : s.telnet.takeEvents()) events.push_back(std::move(event));
  return events;
}

bool WebSocketStream::opened() const {
  return state_->phase != Phase::Request;
}

bool WebSocketStream::ended() const {
  return state_->phase == Phase::Ended;
}

std::string_view WebSocketStream::keepAlive() const {
  return state_->ping;
}

}  // namespace zarn
