#pragma once
#include <string>
#include <string_view>

namespace zarn {

// A caller's terminal at the far end of a connection, as the fleet drives it: no I/O, bytes
// from the wire in, the program's data in them and the bytes to send back out.
class CallerTerminal {
 public:
  virtual ~CallerTerminal() = default;

  // What it sends as it connects, before the program says anything.
  virtual void open(std::string& send) = 0;
  // Bytes from the wire: their data is appended to `data`, the answers they call for to `send`.
  virtual void receive(std::string_view wire, std::string& data, std::string& send) = 0;
  // Keys typed, appended to `send` as they go on the wire.
  virtual void type(std::string_view keys, std::string& send) = 0;
  // The last protocol error on the wire; empty while there is none.
  virtual const std::string& error() const = 0;
};

}  // namespace zarn
