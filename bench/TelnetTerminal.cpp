#include "bench/TelnetTerminal.h"

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <new>

#include <libtelnet.h>

namespace zarn {

namespace {

// What this side does and lets the program do; anything else is refused.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},  // the program echoes, not the terminal
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr char kWindow[] = {0, 80, 0, 25};  // columns, rows: 16 bits each, high byte first
constexpr char kTerminalType[] = "ANSI";

}  // namespace

TelnetTerminal::TelnetTerminal() : telnet_(telnet_init(kOptions, Handle, 0, this)) {
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetTerminal::~TelnetTerminal() {
  telnet_free(telnet_);
}

void TelnetTerminal::receive(std::string_view wire, std::string& data, std::string& send) {
  data_ = &data;
  send_ = &send;
  telnet_recv(telnet_, wire.data(), wire.size());
  data_ = send_ = nullptr;
}

void TelnetTerminal::type(std::string_view keys, std::string& send) {
  send_ = &send;
  telnet_send(telnet_, keys.data(), keys.size());
  send_ = nullptr;
}

void TelnetTerminal::Handle(telnet_t* telnet, telnet_event_t* event, void* self) {
  TelnetTerminal& t = *static_cast<TelnetTerminal*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (t.data_ != nullptr) t.data_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (t.send_ != nullptr) t.send_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_NAWS)
        telnet_subnegotiation(telnet, TELNET_TELOPT_NAWS, kWindow, sizeof kWindow);
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet, kTerminalType);
      break;
    case TELNET_EV_ERROR:
      t.error_ = event->error.msg;
      break;
    default:
      break;
  }
}

}  // namespace zarn
