#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace zarn {

// The HTTP/1.1 request that opens a WebSocket connection (RFC 6455, section 4), read strictly
// and within bounds: nothing of it grows with the caller beyond the limits below.
inline constexpr std::size_t kHttpRequestLimit = 8 * 1024;  // bytes, the blank line included
inline constexpr std::size_t kHttpHeaderLimit = 64;         // header lines

// Not all of the request has come yet.
struct HttpIncomplete {};
// A request that is answered with an error status and no connection.
struct HttpRefusal {
  int status;       // 400, 404, 426 …
  std::string why;  // for the log
};
// A request taken: an upgrade to WebSocket (`key` as the client sent it), or a plain GET
// (`key` empty).
struct HttpRequest {
  std::string path;
  std::string key;
  std::size_t length = 0;  // the bytes the request took, its blank line included
  bool upgrade() const { return !key.empty(); }
};
using HttpParse = std::variant<HttpIncomplete, HttpRefusal, HttpRequest>;

// The request at the front of `bytes`: the request line `GET <path> HTTP/1.1`, header lines
// ending in CR LF (no folding), one Host; an upgrade has `Upgrade: websocket`, `upgrade`
// among Connection's tokens (in any case), `Sec-WebSocket-Version: 13` (else 426) and a
// Sec-WebSocket-Key that is 16 bytes in base64. An Upgrade or WebSocket header without the
// rest, any other method, a bare LF or a control byte, more than kHttpHeaderLimit header lines
// or no end within kHttpRequestLimit bytes is a refusal (400).
HttpParse ParseHttpRequest(std::string_view bytes);

// The key's answer: base64 of the SHA-1 of the key and the protocol's GUID.
std::string WebSocketAccept(std::string_view key);

// The response that accepts an upgrade (101 Switching Protocols).
std::string UpgradeResponse(std::string_view key);
// The response to a refused request: its status, and no body to speak of; the connection closes.
std::string RefusalResponse(int status);
// The response to a plain GET of `path`. No file is served yet: every path is 404.
std::string AnswerPlainGet(std::string_view path);

}  // namespace zarn
