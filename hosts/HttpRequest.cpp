#include "hosts/HttpRequest.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "hosts/WebPage.h"

namespace zarn {

namespace {

// nettle's x86-64 build chooses its code for the processor in a constructor that runs at every
// start, before main, by asking the processor with CPUID three times: an instruction a virtual
// machine traps to its hypervisor, some microseconds each, a large part of a start here. The
// program hashes one handshake a session, for which nettle's plain code is plenty, so this runs
// first (a constructor with a priority runs before every one without) and gives nettle's own
// override of what it asks: nothing, no special instructions. One a sysop sets is kept. A
// command the program starts gets an environment of its own, without it.
[[gnu::constructor(101)]] void NettleAsksTheProcessorNothing() {
  ::setenv("NETTLE_FAT_OVERRIDE", "", 0);
}

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kKeyBytes = 16;
// What every answer says: the connection ends with it (one request a connection), and a
// browser is to take the Content-Type as given.
constexpr std::string_view kCommonHeaders =
    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n";
// The page may load and connect to nothing but its own host (its WebSocket included: 'self'
// takes ws: and wss: of the same host); xterm.js adds <style> elements as it runs.
constexpr std::string_view kPagePolicy =
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";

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

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Each element of the comma-separated list `value`, trimmed; empty ones too.
template <class Visit>
void ForEachElement(std::string_view value, Visit visit) {
  for (;;) {
    const std::size_t comma = value.find(',');
    visit(Trimmed(value.substr(0, comma)));
    if (comma == value.npos) return;
    value.remove_prefix(comma + 1);
  }
}

std::string_view LastElement(std::string_view value) {
  const std::size_t comma = value.rfind(',');
  return comma == value.npos ? value : value.substr(comma + 1);
}

// Whether the comma-separated list `value` has `token` among its elements, in any case.
bool ListHas(std::string_view value, std::string_view token) {
  bool has = false;
  ForEachElement(value, [&](std::string_view element) { has = has || SameWord(element, token); });
  return has;
}

// A q-value (RFC 9110, section 12.4.2: "0" or "1", up to three decimals) above 0; false for
// one that is malformed.
bool QValueAboveZero(std::string_view q) {
  if (q.empty() || q.size() > 5 || (q[0] != '0' && q[0] != '1')) return false;
  const std::string_view decimals = q.substr(std::min<std::size_t>(2, q.size()));
  if (q.size() > 1 && q[1] != '.') return false;
  if (!std::all_of(decimals.begin(), decimals.end(),
                   [&](char c) { return q[0] == '0' ? c >= '0' && c <= '9' : c == '0'; }))
    return false;
  return q[0] == '1' || decimals.find_first_not_of('0') != decimals.npos;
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
  std::optional<std::string_view> host, upgrade, connection, version, key, origin, acceptEncoding,
      ifNoneMatch, forwardedFor;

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
        {"origin", &Headers::origin},
        {"accept-encoding", &Headers::acceptEncoding},
        {"if-none-match", &Headers::ifNoneMatch},
        {"x-forwarded-for", &Headers::forwardedFor},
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
  if (method != "GET" && method != "HEAD") return Bad("a method other than GET or HEAD");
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

  HttpRequest request;
  request.head = method == "HEAD";
  request.path = target.substr(0, target.find('?'));
  request.origin = headers.origin.value_or("");
  request.gzip = headers.acceptEncoding && AcceptsGzip(*headers.acceptEncoding);
  request.ifNoneMatch = headers.ifNoneMatch.value_or("");
  if (headers.forwardedFor) request.forwardedFor = Trimmed(LastElement(*headers.forwardedFor));
  request.length = end + 4;
  // A browser's plain GET says Connection: keep-alive; only these ask for an upgrade.
  if (!headers.upgrade && !headers.version && !headers.key) return request;  // a plain GET or HEAD
  if (request.head) return Bad("an upgrade by HEAD");
  if (!headers.upgrade || !SameWord(*headers.upgrade, "websocket"))
    return Bad("an upgrade to something other than websocket");
  if (!headers.connection || !ListHas(*headers.connection, "upgrade"))
    return Bad("an upgrade without Connection: upgrade");
  if (!headers.version || *headers.version != "13")
    return HttpRefusal{426, "a WebSocket version other than 13"};
  if (!headers.key || !IsKey(*headers.key)) return Bad("no Sec-WebSocket-Key of 16 bytes");
  if (request.path != kWebSocketPath) return HttpRefusal{404, "an upgrade of another path"};
  request.key = *headers.key;
  return request;
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  std::optional<bool> gzip, any;  // whether each was listed, and with a q-value above 0
  ForEachElement(acceptEncoding, [&](std::string_view element) {
    const std::size_t semicolon = element.find(';');
    const std::string_view coding = Trimmed(element.substr(0, semicolon));
    bool taken = true;
    if (semicolon != element.npos) {
      const std::string_view parameter = Trimmed(element.substr(semicolon + 1));
      taken = parameter.size() > 2 && Lower(parameter[0]) == 'q' &&
              Trimmed(parameter.substr(1)).starts_with('=') &&
              QValueAboveZero(Trimmed(Trimmed(parameter.substr(1)).substr(1)));
    }
    if (SameWord(coding, "gzip") || SameWord(coding, "x-gzip")) gzip = taken;
    if (coding == "*") any = taken;
  });
  return gzip.value_or(any.value_or(false));
}

bool NamesTag(std::string_view ifNoneMatch, std::string_view etag) {
  if (Trimmed(ifNoneMatch) == "*") return true;
  bool named = false;
  ForEachElement(ifNoneMatch, [&](std::string_view element) {
    element = Trimmed(element);
    if (element.starts_with("W/")) element.remove_prefix(2);
    named = named || element == etag;
  });
  return named;
}

std::optional<std::string> NormalOrigin(std::string_view text) {
  const std::size_t separator = text.find("://");
  if (separator == text.npos) return std::nullopt;
  std::string scheme(text.substr(0, separator));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), Lower);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = text.substr(separator + 3);
  // The host: a name or IPv4 address, or an IPv6 address in brackets; then a port or nothing.
  std::size_t hostEnd = 0;
  if (authority.starts_with('[')) {
    hostEnd = authority.find(']');
    if (hostEnd == authority.npos || hostEnd < 2 ||
        !std::all_of(authority.begin() + 1, authority.begin() + hostEnd,
                     [](char c) { return IsHexDigit(c) || c == ':' || c == '.'; }))
      return std::nullopt;
    ++hostEnd;
  } else {
    hostEnd = std::min(authority.find(':'), authority.size());
    if (hostEnd == 0 || !std::all_of(authority.begin(), authority.begin() + hostEnd, [](char c) {
          return IsHexDigit(c) || (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z') || c == '.' ||
                 c == '-';
        }))
      return std::nullopt;
  }
  std::string host(authority.substr(0, hostEnd));
  std::transform(host.begin(), host.end(), host.begin(), Lower);
  std::string_view port = authority.substr(hostEnd);
  if (!port.empty()) {
    if (port[0] != ':') return std::nullopt;
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(port)) > 65535)
      return std::nullopt;
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  }
  std::string origin = scheme + "://" + host;
  if (!port.empty()) origin.append(":").append(port);
  return origin;
}

bool OriginAllowed(std::string_view origin, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  const std::optional<std::string> normal = NormalOrigin(origin);
  return normal && std::find(allowed.begin(), allowed.end(), *normal) != allowed.end();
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
  if (status == 403) reason = "Forbidden";
  if (status == 404) reason = "Not Found";
  if (status == 426) reason = "Upgrade Required";
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                         "\r\nContent-Length: 0\r\n" + std::string(kCommonHeaders);
  if (status == 426) response += "Sec-WebSocket-Version: 13\r\n";
  return response + "\r\n";
}

HttpAnswer AnswerPlainGet(const HttpRequest& request) {
  const WebFile* file = FindWebFile(request.path);
  if (file == nullptr) return {404, RefusalResponse(404)};
  const bool gzip = request.gzip && !file->gzip.empty();
  const std::string_view etag = gzip ? file->gzipEtag : file->etag;
  const std::string_view body = gzip ? file->gzip : file->bytes;
  const bool unchanged = !request.ifNoneMatch.empty() && NamesTag(request.ifNoneMatch, etag);
  // A 304 has the header lines a 200 would have that say what it is the same as.
  std::string headers = "ETag: " + std::string(etag) + "\r\nCache-Control: no-cache\r\n";
  if (!file->gzip.empty()) headers += "Vary: Accept-Encoding\r\n";
  if (unchanged)
    return {304, "HTTP/1.1 304 Not Modified\r\n" + headers + std::string(kCommonHeaders) + "\r\n"};
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(file->type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers;
  if (gzip) answer += "Content-Encoding: gzip\r\n";
  if (file->type.starts_with("text/html")) answer += kPagePolicy;
  answer += kCommonHeaders;
  answer += "\r\n";
  if (!request.head) answer += body;
  return {200, std::move(answer)};
}

}  // namespace zarn
