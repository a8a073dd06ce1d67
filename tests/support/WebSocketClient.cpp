#include "tests/support/WebSocketClient.h"

#include <wslay/wslay.h>

#include <stdexcept>

#include "hosts/WslayInput.h"

namespace zarn::websocket {

namespace {

struct Output {
  std::string bytes;
  std::uint8_t nextMask = 0x37;
};

ssize_t Append(const std::uint8_t* data, std::size_t length, int, void* user) {
  static_cast<Output*>(user)->bytes.append(reinterpret_cast<const char*>(data), length);
  return static_cast<ssize_t>(length);
}
ssize_t NoInput(std::uint8_t*, std::size_t, int, void*) {
  return WSLAY_ERR_WANT_READ;
}
// Masks that change from frame to frame, so that a server that ignores them shows it.
int Mask(std::uint8_t* buffer, std::size_t length, void* user) {
  auto& out = *static_cast<Output*>(user);
  for (std::size_t i = 0; i < length; ++i) buffer[i] = out.nextMask += 0x51;
  return 0;
}

}  // namespace

std::string UpgradeRequest(std::string_view path) {
  return "GET " + std::string(path) +
         " HTTP/1.1\r\n"
         "Host: bbs.example:8080\r\n"
         "Upgrade: websocket\r\n"
         "Connection: keep-alive, Upgrade\r\n"
         "Sec-WebSocket-Key: " +
         std::string(kKey) +
         "\r\n"
         "Sec-WebSocket-Version: 13\r\n"
         "Origin: https://bbs.example\r\n\r\n";
}

std::string Frame(std::string_view payload, FrameHeader header) {
  Output out;
  const wslay_frame_callbacks callbacks{&Append, &NoInput, &Mask};
  wslay_frame_context_ptr context = nullptr;
  if (wslay_frame_context_init(&context, &callbacks, &out) != 0) throw std::bad_alloc();
  wslay_frame_iocb iocb{};
  iocb.fin = header.fin ? 1 : 0;
  iocb.rsv = header.rsv;
  iocb.opcode = header.opcode;
  iocb.mask = header.masked ? 1 : 0;
  iocb.payload_length = payload.size();
  iocb.data = reinterpret_cast<const std::uint8_t*>(payload.data());
  iocb.data_length = payload.size();
  do {
    const ssize_t sent = wslay_frame_send(context, &iocb);
    if (sent < 0) {
      wslay_frame_context_free(context);
      throw std::invalid_argument("wslay refused the frame");
    }
    iocb.data += sent;
    iocb.data_length -= static_cast<std::size_t>(sent);
  } while (iocb.data_length > 0);
  wslay_frame_context_free(context);
  return out.bytes;
}

std::string Close(std::uint16_t code) {
  const char payload[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return Frame({payload, sizeof payload}, {.opcode = kClose});
}

struct ServerFrames::State {
  wslay_frame_context_ptr context = nullptr;
  std::string_view input;
  std::string data;
  std::vector<std::pair<std::uint8_t, std::string>> controls;
  std::uint64_t left = 0;  // of the frame being read
  std::uint8_t opcode = 0;
  bool broken = false;

  static ssize_t Receive(std::uint8_t* buffer, std::size_t length, int, void* user) {
    return TakeInput(static_cast<State*>(user)->input, buffer, length);
  }
};

ServerFrames::ServerFrames() : state_(std::make_unique<State>()) {
  static constexpr wslay_frame_callbacks kCallbacks{&Append, &State::Receive, nullptr};
  if (wslay_frame_context_init(&state_->context, &kCallbacks, state_.get()) != 0)
    throw std::bad_alloc();
}

ServerFrames::~ServerFrames() {
  wslay_frame_context_free(state_->context);
}

bool ServerFrames::feed(std::string_view bytes) {
  State& s = *state_;
  s.input = bytes;
  while (!s.broken) {
    wslay_frame_iocb f{};
    const ssize_t n = wslay_frame_recv(s.context, &f);
    if (n == WSLAY_ERR_WANT_READ) break;
    if (n < 0 || f.mask != 0) {
      s.broken = true;
      break;
    }
    if (s.left == 0) {
      s.left = f.payload_length;
      s.opcode = f.opcode;
      if (wslay_is_ctrl_frame(f.opcode)) s.controls.emplace_back(f.opcode, "");
    }
    const std::string_view payload(reinterpret_cast<const char*>(f.data), f.data_length);
    s.left -= payload.size();
    if (wslay_is_ctrl_frame(s.opcode))
      s.controls.back().second += payload;
    else
      s.data += payload;
  }
  s.input = {};
  return !s.broken;
}

std::string ServerFrames::takeData() {
  return std::exchange(state_->data, {});
}

const std::vector<std::pair<std::uint8_t, std::string>>& ServerFrames::controls() const {
  return state_->controls;
}

}  // namespace zarn::websocket
