#pragma once
#include <string>
#include <string_view>

#include "bench/CallerTerminal.h"

struct telnet_t;
union telnet_event_t;

namespace zarn {

// A BBS terminal's side of a telnet connection, through libtelnet: it lets the program echo,
// agrees to binary transfer and to no go-ahead both ways, reports its window as 80x25 (NAWS)
// and its terminal type as "ANSI" (TTYPE), and refuses every other option. Keys typed go with
// each 0xFF doubled.
class TelnetTerminal final : public CallerTerminal {
 public:
  TelnetTerminal();
  ~TelnetTerminal() override;
  TelnetTerminal(const TelnetTerminal&) = delete;
  TelnetTerminal& operator=(const TelnetTerminal&) = delete;

  // Nothing: the program speaks first.
  void open(std::string&) override {}
  void receive(std::string_view wire, std::string& data, std::string& send) override;
  void type(std::string_view keys, std::string& send) override;
  const std::string& error() const override { return error_; }

 private:
  static void Handle(telnet_t* telnet, telnet_event_t* event, void* self);

  telnet_t* telnet_ = nullptr;
  // Where the call in progress puts the data and the bytes to send.
  std::string* data_ = nullptr;
  std::string* send_ = nullptr;
  std::string error_;
};

}  // namespace zarn
