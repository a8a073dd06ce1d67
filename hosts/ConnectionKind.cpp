#include "hosts/ConnectionKind.h"

#include <iterator>
#include <type_traits>

#include "hosts/PlainStream.h"
#include "hosts/TelnetStream.h"
#include "hosts/WebSocketStream.h"

namespace zarn {

namespace {

template <class Codec>
std::unique_ptr<WireCodec> Make(const std::vector<std::string>& origins) {
  if constexpr (std::is_constructible_v<Codec, std::vector<std::string>>)
    return std::make_unique<Codec>(origins);
  else
    return std::make_unique<Codec>();
}

struct Row {
  ConnectionKind kind;
  std::string_view name;
  std::unique_ptr<WireCodec> (*codec)(const std::vector<std::string>&);  // none: no byte stream
};

// One row per kind, in the enum's order.
constexpr Row kConnections[] = {
    {ConnectionKind::Terminal, "terminal", nullptr},
    {ConnectionKind::Stream, "stream", Make<PlainStream>},
    {ConnectionKind::Telnet, "telnet", Make<TelnetStream>},
    {ConnectionKind::WebSocket, "websocket", Make<WebSocketStream>},
};
static_assert(std::size(kConnections) == kConnectionKindCount);
static_assert([] {
  for (std::size_t i = 0; i < std::size(kConnections); ++i)
    if (static_cast<std::size_t>(kConnections[i].kind) != i) return false;
  return true;
}());

const Row& RowOf(ConnectionKind kind) {
  return kConnections[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view ConnectionName(ConnectionKind kind) {
  return RowOf(kind).name;
}

std::unique_ptr<WireCodec> MakeWireCodec(ConnectionKind kind,
                                         const std::vector<std::string>& origins) {
  const Row& row = RowOf(kind);
  return row.codec != nullptr ? row.codec(origins) : nullptr;
}

}  // namespace zarn
