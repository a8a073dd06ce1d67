#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "application/Flow.h"
#include "application/Options.h"
#include "platform/FileSystem.h"
#include "platform/HostTerminal.h"
#include "platform/Keyboard.h"
#include "services/Ending.h"
#include "services/Machine.h"

namespace {

// The one environment variable the program shows: a non-blank NO87 is echoed at start.
void ShowNo87(Machine& m) {
  const char* value = std::getenv("NO87");
  if (value == nullptr) return;
  std::string_view text = value;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty()) return;
  m.writeStandardOutput(text);
  m.writeStandardOutput("\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  switch (options.action) {
    case Options::Action::Help:
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Version:
      std::puts("zarnapp " ZARN_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Invalid:
      std::fprintf(stderr, "zarnapp: %s\n%s", options.error.c_str(), kUsage);
      return 2;
    case Options::Action::Run:
      break;
  }

  HostTerminal host(options.host);
  if (!host.usable()) {
    std::fputs(
        "zarnapp: a dumb terminal (TERM=dumb) cannot show this program; run it in a "
        "terminal emulator\n",
        stderr);
    return 2;
  }
  Keyboard keyboard(host);
  Machine machine(host, keyboard, PosixFileSystem(),
                  StandardStreams{host.inputIsConsole(), host.outputIsConsole()});

  std::exception_ptr stop;
  try {
    ShowNo87(machine);
    RunProgramFlow(machine);
  } catch (...) {
    stop = std::current_exception();
  }
  const int status = FinishRun(machine, stop);
  host.restore();
  return status;
}
