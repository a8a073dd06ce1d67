#include "presentation/TitleScreen.h"
#include "services/Machine.h"

namespace zarn {

namespace TitleScreen {

// Apart from lines() and feed(), which the build runs to find drawing() and so cannot need it.
void draw(Machine& m, int channel) {
  const auto open = m.channels.find(channel);
  if (!m.host.pacesConsole() && open != m.channels.end() && open->second.console &&
      m.console.atStart()) {
    m.console.take(drawing());
    return;
  }
  feed(m, channel);
}

}  // namespace TitleScreen

}  // namespace zarn
