#include "hosts/TelnetStream.h"

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <new>
#include <utility>

#include <libtelnet.h>

namespace zarn {

namespace {

// What this side does and asks the client to do; anything else is refused.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  // the program echoes, the client must not
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kCr = '\r';
constexpr char kNul = '\0';

}  // namespace

struct TelnetStream::State {
  telnet_t* telnet = nullptr;
  std::string wire;
  std::vector<TelnetEvent> events;
  std::string* data = nullptr;  // where receive puts the caller's data
  bool afterCr = false;         // the last data byte was a CR: a LF or NUL now is its line end
  bool binaryOut = false;       // the client agreed to binary transfer from this side

  void received(std::string_view bytes) {
    for (const char c : bytes) {
      if (afterCr && (c == '\n' || c == '\0')) {
        afterCr = false;
        continue;
      }
      afterCr = c == kCr;
      data->push_back(c);
    }
  }

  void subnegotiation(const telnet_event_t::subnegotiate_t& sub) {
    if (sub.telopt != TELNET_TELOPT_NAWS || sub.size != 4) return;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sub.buffer[i]); };
    const TelnetWindowSize size{byte(0) << 8 | byte(1), byte(2) << 8 | byte(3)};
    // A zero says the client does not know that side.
    if (size.columns > 0 && size.rows > 0) events.emplace_back(size);
  }

  static void handle(telnet_t* telnet, telnet_event_t* event, void* user) {
    State& s = *static_cast<State*>(user);
    switch (event->type) {
      case TELNET_EV_DATA:
        s.received({event->data.buffer, event->data.size});
        break;
      case TELNET_EV_SEND:
        s.wire.append(event->data.buffer, event->data.size);
        break;
      case TELNET_EV_WILL:
        if (event->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
        break;
      case TELNET_EV_DO:
      case TELNET_EV_DONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) s.binaryOut = event->type == TELNET_EV_DO;
        break;
      case TELNET_EV_SUBNEGOTIATION:
        s.subnegotiation(event->sub);
        break;
      case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_IS && event->ttype.name && *event->ttype.name)
          s.events.emplace_back(TelnetTerminalType{event->ttype.name});
        break;
      default:
        // Other commands (IP, AYT, NOP …) and the parser's warnings about malformed ones:
        // nothing of them reaches the data.
        break;
    }
  }
};

TelnetStream::TelnetStream() : state_(std::make_unique<State>()) {
  state_->telnet = telnet_init(kOptions, &State::handle, 0, state_.get());
  if (state_->telnet == nullptr) throw std::bad_alloc();
}

TelnetStream::~TelnetStream() {
  telnet_free(state_->telnet);
}

void TelnetStream::start() {
  telnet_negotiate(state_->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(state_->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(state_->telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(state_->telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(state_->telnet, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(state_->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetStream::receive(std::string_view bytes, std::string& data) {
  state_->data = &data;
  telnet_recv(state_->telnet, bytes.data(), bytes.size());
  state_->data = nullptr;
}

void TelnetStream::send(std::string_view data) {
  telnet_t* const t = state_->telnet;
  if (state_->binaryOut) {
    telnet_send(t, data.data(), data.size());
    return;
  }
  // A network virtual terminal's CR is followed by LF or NUL.
  while (!data.empty()) {
    const auto cr = data.find(kCr);
    const std::size_t run = cr == data.npos ? data.size() : cr + 1;
    telnet_send(t, data.data(), run);
    data.remove_prefix(run);
    if (cr != std::string_view::npos && !data.starts_with('\n')) telnet_send(t, &kNul, 1);
  }
}

std::string& TelnetStream::wire() {
  return state_->wire;
}

std::vector<TelnetEvent> TelnetStream::takeEvents() {
  return std::exchange(state_->events, {});
}

}  // namespace zarn
