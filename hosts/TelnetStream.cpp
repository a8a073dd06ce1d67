#include "hosts/TelnetStream.h"

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <new>
#include <utility>

#include <libtelnet.h>

namespace zarn {

namespace {

// What this side does and asks the client to do; anything else is refused. COMPRESS2 is never
// among them: a client that starts compression all the same ends its session.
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

// Where each subnegotiation on the wire begins and ends, followed byte by byte as libtelnet
// frames the wire: IAC IAC is a 0xFF; IAC WILL, WONT, DO and DONT take the next byte, whatever
// it is, as their option, and IAC SB takes it as the subnegotiation's; inside one, any IAC but
// IAC IAC ends it: IAC SE, or another command, which then counts as that command.
class Framing {
 public:
  bool inSubnegotiation() const { return at_ >= At::SubOption; }
  // Whether the last piece ended a subnegotiation with a command other than SE.
  bool endedByCommand() const { return endedByCommand_; }

  // The length of the front of `bytes` that lies inside one subnegotiation or outside any: it
  // ends with the byte that begins or ends one, or with `bytes`.
  std::size_t piece(std::string_view bytes) {
    const bool inside = inSubnegotiation();
    endedByCommand_ = false;
    for (std::size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i++]);
      bool ended = false;
      switch (at_) {
        case At::Data:
          if (byte == TELNET_IAC) at_ = At::Iac;
          break;
        case At::Iac:
          at_ = AfterIac(byte);
          break;
        case At::Option:
          at_ = At::Data;
          break;
        case At::SubOption:
          at_ = At::Sub;
          break;
        case At::Sub:
          if (byte == TELNET_IAC) at_ = At::SubIac;
          break;
        case At::SubIac:
          ended = byte != TELNET_IAC;
          endedByCommand_ = ended && byte != TELNET_SE;
          at_ = ended ? AfterIac(byte) : At::Sub;
          break;
      }
      if (ended || inSubnegotiation() != inside) return i;
    }
    return bytes.size();
  }

 private:
  enum class At : unsigned char { Data, Iac, Option, SubOption, Sub, SubIac };

  static At AfterIac(unsigned char command) {
    if (command == TELNET_SB) return At::SubOption;
    if (command >= TELNET_WILL && command <= TELNET_DONT) return At::Option;
    return At::Data;  // IAC IAC, IAC SE and the commands without an option
  }

  At at_ = At::Data;
  bool endedByCommand_ = false;
};

}  // namespace

struct TelnetStream::State {
  telnet_t* telnet = nullptr;
  std::string wire;
  std::vector<CallerEvent> events;
  std::string* data = nullptr;  // where receive puts the caller's data
  bool afterCr = false;         // the last data byte was a CR: a LF or NUL now is its line end
  bool binaryOut = false;       // the client agreed to binary transfer from this side
  Framing framing;
  // The bytes libtelnet is parsing are a subnegotiation's: any data it finds in them is the
  // rest of one too long for its buffer, never the caller's.
  bool inSubnegotiation = false;
  bool failed = false;  // the caller started compression, or libtelnet gave up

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
    const CallerWindowSize size{byte(0) << 8 | byte(1), byte(2) << 8 | byte(3)};
    // A zero says the client does not know that side.
    if (size.columns > 0 && size.rows > 0) events.emplace_back(size);
  }

  static void handle(telnet_t* telnet, telnet_event_t* event, void* user) {
    State& s = *static_cast<State*>(user);
    switch (event->type) {
      case TELNET_EV_DATA:
        if (!s.inSubnegotiation) s.received({event->data.buffer, event->data.size});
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
          s.events.emplace_back(CallerTerminalType{event->ttype.name});
        break;
      case TELNET_EV_COMPRESS:
      case TELNET_EV_ERROR:
        // libtelnet inflates what follows a COMPRESS2 subnegotiation whether or not it was
        // offered; its only fatal errors on input are the inflater's.
        s.failed = true;
        break;
      default:
        // Other commands (IP, AYT, NOP …) and the parser's warnings about malformed ones, a
        // subnegotiation too long for its buffer among them: nothing of them reaches the data.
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
  State& s = *state_;
  s.data = &data;
  // libtelnet is handed one piece at a time, each ending where a subnegotiation begins or
  // ends: it starts inflating right after the end of a COMPRESS2 one, on the rest of what it
  // was handed, and this stops before that rest.
  while (!bytes.empty() && !s.failed) {
    s.inSubnegotiation = s.framing.inSubnegotiation();
    const std::size_t piece = s.framing.piece(bytes);
    if (s.framing.endedByCommand()) {
      // libtelnet does not always take the command that ends a subnegotiation as a command
      // (after a malformed ENVIRON one it takes the byte after it instead): it is handed the
      // end as IAC SE, then the command on its own.
      static constexpr char kSe = static_cast<char>(TELNET_SE);
      static constexpr char kIac = static_cast<char>(TELNET_IAC);
      telnet_recv(s.telnet, bytes.data(), piece - 1);
      telnet_recv(s.telnet, &kSe, 1);
      s.inSubnegotiation = false;
      const char command[] = {kIac, bytes[piece - 1]};
      if (!s.failed) telnet_recv(s.telnet, command, sizeof command);
    } else {
      telnet_recv(s.telnet, bytes.data(), piece);
    }
    bytes.remove_prefix(piece);
  }
  s.data = nullptr;
}

bool TelnetStream::failed() const {
  return state_->failed;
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

std::vector<CallerEvent> TelnetStream::takeEvents() {
  return std::exchange(state_->events, {});
}

}  // namespace zarn
