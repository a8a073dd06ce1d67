#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "hosts/WireCodec.h"

namespace zarn {

// A connection without a protocol: every byte is the caller's data, every byte sent goes as it
// is; no events, no failure.
class PlainStream final : public WireCodec {
 public:
  void start() override {}
  void receive(std::string_view bytes, std::string& data) override { data += bytes; }
  bool failed() const override { return false; }
  void send(std::string_view data) override { wire_ += data; }
  std::string& wire() override { return wire_; }
  std::vector<CallerEvent> takeEvents() override { return {}; }
  bool tellsTerminalType() const override { return false; }

 private:
  std::string wire_;
};

}  // namespace zarn
