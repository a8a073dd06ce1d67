#pragma once
#include <optional>
#include <string>

#include "platform/HostTerminal.h"

// What the command line asks for. With no options the program runs exactly as it always has.
struct Options {
  enum class Action { Run, Help, Version, Invalid };
  Action action = Action::Run;
  HostOptions host;
  std::string error;  // for Invalid: one line saying what was wrong
};

Options ParseOptions(int argc, const char* const* argv);
extern const char* const kUsage;
