#include "hosts/HttpRequest.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace zarn {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kKeyBytes = 16;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A token's characters (RFC 9110, section 5.6.2).
bool IsToken(std::string_view s) {
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != kSpecials.npos;
  });
}

// A header value: visible ASCII, spaces and tabs; no other control byte, nothing above 0x7E.
bool IsValue(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

// Whether the comma-separated list `value` has `token` among its elements, in any case.
bool ListHas(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (SameWord(Trimmed(value.substr(0, comma)), token)) return true;
    if (comma == value.npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// 16 bytes in base64: 22 characters of the alphabet and "==".
bool IsKey(std::string_view key) {
  if (key.size() != 24 || !key.ends_with("==")) return false;
  const std::string_view body = key.substr(0, 22);
  if (!std::all_of(body.begin(), body.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '+' || c == '/';
      }))
    return false;
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  std::array<std::uint8_t, BASE64_DECODE_LENGTH(24)> bytes{};
  std::size_t length = bytes.size();
  return base64_decode_update(&ctx, &length, bytes.data(), key.size(), key.data()) == 1 &&
         base64_decode_final(&ctx) == 1 && length == kKeyBytes;
}

HttpRefusal Bad(std::string why) {
  return {400, std::move(why)};
}

// The headers the request is judged by; each at most once.
struct Headers {
  std::optional<std::string_view> host, upgrade, connection, version, key;

  // A header line taken in; a refusal when it is malformed or a repeat of one that counts.
  std::optional<HttpRefusal> take(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == line.npos || !IsToken(line.substr(0, colon)))
      return Bad("a malformed header line");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (!IsValue(value)) return Bad("a control byte in a header");
    struct Known {
      std::string_view name;
      std::optional<std::string_view> Headers::*field;
    };
    static constexpr Known kKnown[] = {
        {"host", &Headers::host},
        {"upgrade", &Headers::upgrade},
        {"connection", &Headers::connection},
        {"sec-websocket-version", &Headers::version},
        {"sec-websocket-key", &Headers::key},
    };
    for (const Known& known : kKnown) {
      if (!SameWord(name, known.name)) continue;
      std::optional<std::string_view>& field = this->*known.field;
      if (field) return Bad("a repeated " + std::string(known.name) + " header");
      field = value;
    }
    return std::nullopt;
  }
};

}  // namespace

HttpParse ParseHttpRequest(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  // A bare LF is refused as soon as it comes, not only once the request is complete.
  const std::string_view seen = bytes.substr(0, end == bytes.npos ? bytes.size() : end + 4);
  for (std::size_t lf = seen.find('\n'); lf != seen.npos; lf = seen.find('\n', lf + 1))
    if (lf == 0 || seen[lf - 1] != '\r') return Bad("a line that ends in a bare LF");
  if (end == bytes.npos || end + 4 > kHttpRequestLimit) {
    if (bytes.size() >= kHttpRequestLimit) return Bad("a request longer than 8 KiB");
    return HttpIncomplete{};
  }
  std::string_view head = bytes.substr(0, end + 2);  // each line with its CR LF

  const std::size_t lineEnd = head.find(kCrLf);
  const std::string_view requestLine = head.substr(0, lineEnd);
  head.remove_prefix(lineEnd + 2);
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace == requestLine.npos || firstSpace == lastSpace)
    return Bad("a malformed request line");
  const std::string_view method = requestLine.substr(0, firstSpace);
  const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = requestLine.substr(lastSpace + 1);
  if (version != "HTTP/1.1") return Bad("not HTTP/1.1");
  if (method != "GET") return Bad("a method other than GET");
  if (!target.starts_with('/') ||
      !std::all_of(target.begin(), target.end(), [](char c) { return c > ' ' && c <= '~'; }))
    return Bad("a malformed path");

  Headers headers;
  std::size_t count = 0;
  while (!head.empty()) {
    const std::size_t at = head.find(kCrLf);
    const std::string_view line = head.substr(0, at);
    head.remove_prefix(at + 2);
    if (++count > kHttpHeaderLimit) return Bad("more than 64 header lines");
    if (auto refused = headers.take(line)) return *refused;
  }
  if (!headers.host) return Bad("no Host header");

  HttpRequest request{std::string(target), {}, end + 4};
  if (!headers.upgrade && !headers.connection && !headers.version && !headers.key)
    return request;  // a plain GET
  if (!headers.upgrade || !SameWord(*headers.upgrade, "websocket"))
    return Bad("an upgrade to something other than websocket");
  if (!headers.connection || !ListHas(*headers.connection, "upgrade"))
    return Bad("an upgrade without Connection: upgrade");
  if (!headers.version || *headers.version != "13")
    return HttpRefusal{426, "a WebSocket version other than 13"};
  if (!headers.key || !IsKey(*headers.key)) return Bad("no Sec-WebSocket-Key of 16 bytes");
  request.key = *headers.key;
  return request;
}

std::string WebSocketAccept(std::string_view key) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  sha1_update(&ctx, kGuid.size(), reinterpret_cast<const std::uint8_t*>(kGuid.data()));
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
  sha1_digest(&ctx, digest.size(), digest.data());
  std::string accept(BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE), '\0');
  base64_encode_raw(accept.data(), digest.size(), digest.data());
  return accept;
}

std::string UpgradeResponse(std::string_view key) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         WebSocketAccept(key) + "\r\n\r\n";
}

std::string RefusalResponse(int status) {
  std::string_view reason = "Bad Request";
  if (status == 404) reason = "Not Found";
  if (status == 426) reason = "Upgrade Required";
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n";
  if (status == 426) response += "Sec-WebSocket-Version: 13\r\n";
  return response + "\r\n";
}

std::string AnswerPlainGet(std::string_view) {
  return RefusalResponse(404);
}

}  // namespace zarn
