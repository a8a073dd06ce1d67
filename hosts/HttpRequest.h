#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn {

// The HTTP/1.1 request a browser's caller opens with (RFC 9112): the WebSocket upgrade (RFC
// 6455, section 4), or a plain GET or HEAD of one of the page's files. Read strictly and within
// bounds: nothing of it grows with the caller beyond the limits below.
inline constexpr std::size_t kHttpRequestLimit = 8 * 1024;  // bytes, the blank line included
inline constexpr std::size_t kHttpHeaderLimit = 64;         // header lines
// The one path a WebSocket is opened on, as the page asks for it.
inline constexpr std::string_view kWebSocketPath = "/ws";

// Not all of the request has come yet.
struct HttpIncomplete {};
// A request that is answered with an error status and no connection.
struct HttpRefusal {
  int status;       // 400, 403, 404, 426 …
  std::string why;  // for the log
};
// A request taken: an upgrade to WebSocket (`key` as the client sent it), or a plain GET or
// HEAD (`key` empty).
struct HttpRequest {
  bool head = false;  // HEAD: the answer's header lines alone
  std::string path;   // the target without its query
  std::string key;
  std::string origin;        // the Origin header as sent; empty: none
  bool gzip = false;         // Accept-Encoding takes gzip
  std::string ifNoneMatch;   // the If-None-Match header as sent; empty: none
  std::string forwardedFor;  // the last element of X-Forwarded-For as sent; empty: none
  std::size_t length = 0;    // the bytes the request took, its blank line included
  bool upgrade() const { return !key.empty(); }
};
using HttpParse = std::variant<HttpIncomplete, HttpRefusal, HttpRequest>;

// The request at the front of `bytes`: the request line `GET <path> HTTP/1.1` (or HEAD), header
// lines ending in CR LF (no folding), one Host, and each header below at most once. An upgrade
// is a GET with `Upgrade: websocket`, `upgrade` among Connection's tokens (in any case),
// `Sec-WebSocket-Version: 13` (else 426) and a Sec-WebSocket-Key that is 16 bytes in base64,
// of kWebSocketPath alone (any other path is 404); a request without Upgrade and WebSocket
// headers is a plain one, whatever its Connection. An Upgrade or WebSocket header without the
// rest, a HEAD with them, any other method, a bare LF or a control byte, more than
// kHttpHeaderLimit header lines or no end within kHttpRequestLimit bytes is a refusal (400).
HttpParse ParseHttpRequest(std::string_view bytes);

// Whether an Accept-Encoding value takes gzip: listed as gzip or x-gzip, or as *, with a
// q-value above 0 (a malformed q-value takes nothing).
bool AcceptsGzip(std::string_view acceptEncoding);
// Whether an If-None-Match value names `etag` ("*" names any), compared weakly (W/ ignored).
bool NamesTag(std::string_view ifNoneMatch, std::string_view etag);

// An origin as the browser's Origin header gives it, scheme://host[:port] with scheme and host
// in lower case and without the scheme's default port; none when `text` is no http or https
// origin of that form (a path, a user, an empty host or port, a port beyond 65535).
std::optional<std::string> NormalOrigin(std::string_view text);
// Whether an upgrade with `origin` is taken: any is when `allowed` is empty, otherwise only one
// of them (each a NormalOrigin).
bool OriginAllowed(std::string_view origin, const std::vector<std::string>& allowed);

// The key's answer: base64 of the SHA-1 of the key and the protocol's GUID.
std::string WebSocketAccept(std::string_view key);

// The response that accepts an upgrade (101 Switching Protocols).
std::string UpgradeResponse(std::string_view key);
// The response to a refused request: its status, and no body to speak of; the connection closes.
std::string RefusalResponse(int status);

// The answer to a plain GET or HEAD, whole: one of the page's files (WebPage.h) with its
// Content-Type, Content-Length, ETag and `Cache-Control: no-cache` (the files keep their names
// from one version to the next, so a browser asks each time, and a 304 costs no body), in gzip
// with `Content-Encoding: gzip` when the request takes it (Vary: Accept-Encoding whenever the
// file has that form); 304 when If-None-Match names the form's ETag; 404 for any other path.
// Each with nosniff and `Connection: close`; index.html with a Content-Security-Policy that
// allows nothing but its own host.
struct HttpAnswer {
  int status = 0;
  std::string bytes;
};
HttpAnswer AnswerPlainGet(const HttpRequest& request);

}  // namespace zarn
