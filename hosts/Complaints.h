#pragma once
#include <string>

namespace zarn {

// Where the program's own complaints go: standard error, or, when that is the caller's
// connection, the system log (syslog, facility daemon), and standard error becomes /dev/null so
// that the caller gets nothing else written there either. Standard error is the caller's when
// it is a socket (inetd hands the connection over on all three descriptors), or in door mode
// the pipe or FIFO the caller's input or output is.
class Complaints {
 public:
  explicit Complaints(bool door);
  // One line, such as why a door cannot start.
  void say(const std::string& line) const;
  bool toSystemLog() const { return toSystemLog_; }

 private:
  bool toSystemLog_;
};

}  // namespace zarn
