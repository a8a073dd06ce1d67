#include "services/Machine.h"

namespace zarn {

namespace {
TextScreen& withCursor(TextScreen& screen, Position p) {
  screen.setCursor(p);
  return screen;
}
}  // namespace

Machine::Machine(Host& h, Keyboard& k, FileSystem& fs, StandardStreams s, Position startCursor)
    : host(h),
      keyboard(k),
      fileSystem(fs),
      streams(s),
      screenWriter(withCursor(screen, startCursor), h, s.outputIsConsole) {
  keyboard.beforeWaiting([this] { present(); });
}

Machine::~Machine() {
  keyboard.beforeWaiting({});
}

void Machine::present() {
  host.present(screen, screen.takeScrolls());
}

void Machine::writeConsole(std::uint8_t byte) {
  console.feed(byte);
  if (host.paceConsoleByte()) present();
}

void Machine::writeStandardOutput(std::string_view bytes) {
  if (!streams.outputIsConsole) {
    host.writeStandardOutput(bytes);
    return;
  }
  for (const char c : bytes) writeConsole(static_cast<std::uint8_t>(c));
}

Machine& Machine::at(const char* file, unsigned line) {
  statement = {file, line};
  return *this;
}

}  // namespace zarn
