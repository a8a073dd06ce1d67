#pragma once
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace zarn {

// A BBS terminal's side of a telnet connection, through libtelnet: it lets the program echo,
// agrees to binary transfer and to no go-ahead both ways, reports its window as 80x25 (NAWS)
// and its terminal type as "ANSI" (TTYPE), and refuses every other option. No I/O: bytes from
// the wire go in, the data in them and the bytes to send back come out.
class TelnetTerminal {
 public:
  TelnetTerminal();
  ~TelnetTerminal();
  TelnetTerminal(const TelnetTerminal&) = delete;
  TelnetTerminal& operator=(const TelnetTerminal&) = delete;

  // Bytes from the wire: their data is appended to `data`, the answers they call for to
  // `send`.
  void receive(std::string_view wire, std::string& data, std::string& send);
  // Keys typed, appended to `send` as they go on the wire (each 0xFF doubled).
  void type(std::string_view keys, std::string& send);
  // The last protocol error on the wire; empty while there is none.
  const std::string& error() const { return error_; }

 private:
  static void Handle(telnet_t* telnet, telnet_event_t* event, void* self);

  telnet_t* telnet_ = nullptr;
  // Where the call in progress puts the data and the bytes to send.
  std::string* data_ = nullptr;
  std::string* send_ = nullptr;
  std::string error_;
};

}  // namespace zarn
