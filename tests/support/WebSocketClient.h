#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn {

// A browser's side of a WebSocket, for the tests and the benchmark: its upgrade request, its
// frames masked as a client's must be (wslay's frame layer, the server's own checks apart), and
// the server's frames decoded.
namespace websocket {

inline constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";  // RFC 6455's example
inline constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline constexpr std::uint8_t kContinuation = 0x0;
inline constexpr std::uint8_t kText = 0x1;
inline constexpr std::uint8_t kBinary = 0x2;
inline constexpr std::uint8_t kClose = 0x8;
inline constexpr std::uint8_t kPing = 0x9;
inline constexpr std::uint8_t kPong = 0xA;

// A browser's upgrade request for `path` (by default the one the page opens), from a page of
// https://bbs.example.
std::string UpgradeRequest(std::string_view path = "/ws");

// The header bits of a frame a test sends: a data frame, final and masked, unless told.
struct FrameHeader {
  std::uint8_t opcode = kBinary;
  bool fin = true;
  bool masked = true;
  std::uint8_t rsv = 0;
};
// One frame with `payload`, as a client sends it (masked unless told).
std::string Frame(std::string_view payload, FrameHeader header = {});
// A close frame with its status code.
std::string Close(std::uint16_t code);

// The server's frames, as they come in any pieces.
class ServerFrames {
 public:
  ServerFrames();
  ~ServerFrames();
  ServerFrames(const ServerFrames&) = delete;
  ServerFrames& operator=(const ServerFrames&) = delete;

  // Bytes from the server; false once they break the framing (or a frame is masked).
  bool feed(std::string_view bytes);
  // The binary frames' payload so far, taken.
  std::string takeData();
  // The control frames so far (opcode, payload), in order.
  const std::vector<std::pair<std::uint8_t, std::string>>& controls() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace websocket

}  // namespace zarn
