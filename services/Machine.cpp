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
      screenWriter(withCursor(screen, startCursor), h, s.outputIsConsole),
      pacesConsole_(h.pacesConsole()) {
  keyboard.beforeWaiting([this] { present(); });
}

Machine::~Machine() {
  keyboard.beforeWaiting({});
}

void Machine::present() {
  host.present(screen, screen.takeScrolls());
}

void Machine::writeConsole(std::string_view bytes) {
  if (!pacesConsole_) {
    console.feed(bytes);
    return;
  }
  for (const char c : bytes) {
    console.feed(static_cast<std::uint8_t>(c));
    if (host.paceConsoleByte()) present();
  }
}

void Machine::writeStandardOutput(std::string_view bytes) {
  if (!streams.outputIsConsole) {
    host.writeStandardOutput(bytes);
    return;
  }
  writeConsole(bytes);
}

Machine& Machine::at(const char* file, unsigned line) {
  statement = {file, line};
  return *this;
}

}  // namespace zarn
