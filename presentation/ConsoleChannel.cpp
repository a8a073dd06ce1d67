#include "presentation/ConsoleChannel.h"

#include "services/Channels.h"

namespace zarn {

namespace ConsoleChannel {

int open(Machine& m) {
  const int channel = FreeChannelNumber(m);
  OpenOutputChannel(m, "CON", channel);
  return channel;
}

void writeLine(Machine& m, int channel, std::string_view text) {
  PrintToChannel(m, channel, {text}, true);
}

void close(Machine& m, int channel) {
  CloseChannels(m, {channel});
}

}  // namespace ConsoleChannel

}  // namespace zarn
