#pragma once
#include "core/Host.h"
#include "core/Keyboard.h"

namespace zarn {

// A host a session runs on, whichever it is (the terminal, a caller's byte stream), with one
// lifecycle: built (it takes the terminal or the connection), run, given back. Once given back
// it presents nothing and reads nothing more.
class CallerHost : public Host, public KeySource {
 public:
  // Whether standard input and output are the console (the terminal), as the machine needs to
  // know.
  virtual bool inputIsConsole() const = 0;
  virtual bool outputIsConsole() const = 0;
  // Gives the terminal or connection back as it was found (idempotent).
  virtual void giveBack() = 0;
};

}  // namespace zarn
