/*
 * Checks how the bytes of an HTTP request are parsed and which answers follow from them. Request
 * and ManyHeaders build raw requests, and the table hands each to ParseHttpRequest, whose result
 * holds one of three outcomes: a request taken, a refusal with its status, or incomplete while the
 * bytes so far could still become a request. The later tests feed short value tables straight to
 * the helpers for encodings, entity tags and origins, and look at the start or a header of the
 * built responses. The tests share only constants, so they can run in any order.
 */
#include "hosts/HttpRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/WebSocketClient.h"

namespace zarn {

namespace {

// A browser's request with one line replaced, added or taken away.
std::string Request(std::string_view drop = "", std::string_view add = "",
                    std::string_view requestLine = "GET /ws HTTP/1.1") {
  // With no arguments these five lines make an upgrade that is accepted, so a refusal in the table
  // comes from the one thing its row changed. A row that drops a line names it by its prefix,
  // spelled exactly as here, since starts_with minds case.
  std::string lines[] = {"Host: bbs.example", "Upgrade: websocket",
                         "Connection: keep-alive, Upgrade", "Sec-WebSocket-Version: 13",
                         "Sec-WebSocket-Key: " + std::string(websocket::kKey)};
  std::string out = std::string(requestLine) + "\r\n";
  // The test for an empty drop is needed because every string starts with the empty string:
  // without it the default call would lose all its headers.
  for (const std::string& line : lines)
    if (drop.empty() || !line.starts_with(drop)) out += line + "\r\n";
  // The added text goes last, so a replaced header also changes its place. It comes without its
  // final CR LF, but may hold one inside to add two lines, as the TwoOrigins row does.
  if (!add.empty()) out += std::string(add) + "\r\n";
  return out + "\r\n";
}

// Builds a plain GET with exactly n headers, Host being the first of them.
std::string ManyHeaders(int n) {
  std::string out = "GET / HTTP/1.1\r\nHost: bbs.example\r\n";
  // Starts at 1 because Host is already counted: for n = 64 it adds X-Filler-1 to X-Filler-63,
  // which makes 64 in all. The numbers keep the names distinct, so only the count can be the
  // reason for a refusal.
  for (int i = 1; i < n; ++i) out += "X-Filler-" + std::to_string(i) + ": x\r\n";
  return out + "\r\n";
}

// One row of the table. When status is not 0 the test never looks at upgrade and path, so refused
// rows just fill them with false and an empty string.
struct Case {
  const char* name;
  std::string bytes;
  int status;        // 0: taken
  bool upgrade;      // when taken
  std::string path;  // when taken
};

class HttpRequestTable : public ::testing::TestWithParam<Case> {};

TEST_P(HttpRequestTable, TakesOrRefuses) {
  const Case& c = GetParam();
  // Kept in a local because the get_if calls below return pointers into it.
  const HttpParse parsed = ParseHttpRequest(c.bytes);
  if (c.status == 0) {
    const auto* request = std::get_if<HttpRequest>(&parsed);
    // The assertion leaves the test when the pointer is null, before it is used, and its message
    // tells a refusal, with its reason, from a request held to be incomplete.
    ASSERT_NE(request, nullptr) << (std::holds_alternative<HttpRefusal>(parsed)
                                        ? std::get<HttpRefusal>(parsed).why
                                        : "incomplete");
    EXPECT_EQ(request->upgrade(), c.upgrade);
    EXPECT_EQ(request->path, c.path);
    // Every accepted row ends at its blank line, so the parser must have used all the bytes.
    EXPECT_EQ(request->length, c.bytes.size());
  } else {
    const auto* refused = std::get_if<HttpRefusal>(&parsed);
    // An incomplete result fails here too: a bad request must be refused, not waited on.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, c.status) << refused->why;
  }
}

// The value alone is as long as the whole limit, so the name and the other lines push the request
// past it.
const std::string kLongHeader = "X-Long: " + std::string(kHttpRequestLimit, 'a');

// Rows come in near pairs that fix a boundary: 64 headers pass and 65 do not; a missing or
// different WebSocket version gives 426, other faults in the handshake 400, and an upgrade on a
// path other than /ws 404. A 20-character key holds 20 * 6 / 8 = 15 bytes, one short of 16. In the
// key ending in ZR== the last two characters carry 12 bits for one byte, and R (17, binary 010001)
// leaves a nonzero bit among the four spare ones. The lambda turns each name into part of the
// test's name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestTable,
    ::testing::Values(
        Case{"Upgrade", Request(), 0, true, "/ws"},
        Case{"UpgradeAnyCase", Request("Connection", "connection: UPGRADE"), 0, true, "/ws"},
        Case{"PlainGet", "GET /index.html HTTP/1.1\r\nHost: bbs.example\r\nAccept: */*\r\n\r\n", 0,
             false, "/index.html"},
        Case{"BrowsersPlainGet",
             "GET /zarnapp.css HTTP/1.1\r\nHost: bbs.example\r\nConnection: keep-alive\r\n"
             "Accept-Encoding: gzip, deflate, br\r\n\r\n",
             0, false, "/zarnapp.css"},
        Case{"SixtyFourHeaders", ManyHeaders(64), 0, false, "/"},
        Case{"SixtyFiveHeaders", ManyHeaders(65), 400, false, ""},
        Case{"NoHost", Request("Host"), 400, false, ""},
        Case{"TwoHosts", Request("", "Host: other.example"), 400, false, ""},
        Case{"NoUpgrade", Request("Upgrade"), 400, false, ""},
        Case{"UpgradeToOther", Request("Upgrade", "Upgrade: h2c"), 400, false, ""},
        Case{"NoConnection", Request("Connection"), 400, false, ""},
        Case{"ConnectionWithoutUpgrade", Request("Connection", "Connection: keep-alive"), 400,
             false, ""},
        Case{"NoVersion", Request("Sec-WebSocket-Version"), 426, false, ""},
        Case{"Version8", Request("Sec-WebSocket-Version", "Sec-WebSocket-Version: 8"), 426, false,
             ""},
        Case{"NoKey", Request("Sec-WebSocket-Key"), 400, false, ""},
        Case{"KeyOf15Bytes",
             Request("Sec-WebSocket-Key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j"), 400, false,
             ""},
        Case{"KeyNotBase64",
             Request("Sec-WebSocket-Key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j*Q=="), 400,
             false, ""},
        Case{"KeyWithBitsPastItsBytes",
             Request("Sec-WebSocket-Key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZR=="), 400,
             false, ""},
        Case{"UpgradeWithAQuery", Request("", "", "GET /ws?node=1 HTTP/1.1"), 0, true, "/ws"},
        Case{"UpgradeOfAnotherPath", Request("", "", "GET / HTTP/1.1"), 404, false, ""},
        Case{"UpgradeOfAPathUnderIt", Request("", "", "GET /ws/x HTTP/1.1"), 404, false, ""},
        Case{"Head", "HEAD /zarnapp.js HTTP/1.1\r\nHost: bbs.example\r\n\r\n", 0, false,
             "/zarnapp.js"},
        Case{"PlainGetWithAQuery", "GET /?v=2 HTTP/1.1\r\nHost: bbs.example\r\n\r\n", 0, false,
             "/"},
        Case{"UpgradeByHead", Request("", "", "HEAD /ws HTTP/1.1"), 400, false, ""},
        Case{"TwoOrigins",
             Request("", "Origin: https://bbs.example\r\nOrigin: https://other.example"), 400,
             false, ""},
        Case{"TwoForwardedFor",
             "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 192.0.2.1\r\n"
             "X-Forwarded-For: 192.0.2.2\r\n\r\n",
             400, false, ""},
        Case{"TwoAcceptEncodings",
             "GET / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\nAccept-Encoding: br\r\n\r\n",
             400, false, ""},
        Case{"Post", Request("", "", "POST /ws HTTP/1.1"), 400, false, ""},
        Case{"Put", "PUT / HTTP/1.1\r\nHost: x\r\n\r\n", 400, false, ""},
        Case{"LowerCaseGet", "get / HTTP/1.1\r\nHost: x\r\n\r\n", 400, false, ""},
        Case{"Http10", Request("", "", "GET /ws HTTP/1.0"), 400, false, ""},
        Case{"NoPath", Request("", "", "GET ws HTTP/1.1"), 400, false, ""},
        Case{"ExtraSpace", Request("", "", "GET /ws  HTTP/1.1"), 400, false, ""},
        Case{"BareLf", "GET / HTTP/1.1\nHost: bbs.example\n\n", 400, false, ""},
        Case{"FoldedHeader", Request("", " continued"), 400, false, ""},
        Case{"NoColon", Request("", "Broken header"), 400, false, ""},
        Case{"ControlByteInValue", Request("", "X-Bad: a\x01z"), 400, false, ""},
        Case{"TooLong", Request("", kLongHeader), 400, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpRequest, IncompleteUntilTheBlankLineThenOnlyTheRequestIsTaken) {
  const std::string request = Request();
  // Cuts at every length from 0 to one byte short of the end, so even a request that lacks only
  // its last LF must ask for more rather than be refused.
  for (std::size_t cut = 0; cut < request.size(); ++cut)
    EXPECT_TRUE(std::holds_alternative<HttpIncomplete>(ParseHttpRequest(request.substr(0, cut))))
        << cut;
  // Bytes that follow the blank line belong to the next protocol, and length must stop before them
  // so that the caller can pass them on. The literal is split because f is a hex digit and would
  // otherwise be read as part of the \x80 escape.
  const HttpParse parsed = ParseHttpRequest(request +
                                            "\x82\x80"
                                            "frame");
  ASSERT_TRUE(std::holds_alternative<HttpRequest>(parsed));
  EXPECT_EQ(std::get<HttpRequest>(parsed).length, request.size());
}

TEST(HttpRequest, ALongRequestIsRefusedBeforeItsEnd) {
  // No line end follows the value, so the request is unfinished, yet at 24 bytes over the limit it
  // must be refused. Were it incomplete, a reader would go on collecting bytes without end.
  const std::string start = "GET / HTTP/1.1\r\nX-Long: " + std::string(kHttpRequestLimit, 'a');
  EXPECT_TRUE(std::holds_alternative<HttpRefusal>(ParseHttpRequest(start)));
}

TEST(HttpRequest, TheAcceptKeyIsTheExampleOfTheProtocol) {
  EXPECT_EQ(WebSocketAccept(websocket::kKey), websocket::kAccept);
  EXPECT_NE(UpgradeResponse(websocket::kKey).find(websocket::kAccept), std::string::npos);
  EXPECT_TRUE(UpgradeResponse(websocket::kKey).starts_with("HTTP/1.1 101 "));
  // A refusal for the version has to name the version that is spoken, so that the client can try
  // again with it.
  EXPECT_NE(RefusalResponse(426).find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
  EXPECT_TRUE(RefusalResponse(403).starts_with("HTTP/1.1 403 Forbidden\r\n"));
  // Only the path is set; the other fields keep their defaults, so the 404 comes from the path
  // alone.
  HttpRequest nothing;
  nothing.path = "/no-such-file";
  EXPECT_TRUE(AnswerPlainGet(nothing).bytes.starts_with("HTTP/1.1 404 "));
}

// What a request's headers give, as the browser and a proxy on this machine send them.
TEST(HttpRequest, TheHeadersThatChooseTheAnswerAreTaken) {
  const struct {
    const char* name;
    std::string headers;  // lines after Host, each with its CR LF
    bool gzip;
    std::string ifNoneMatch, origin, forwardedFor;
  } cases[] = {
      {"none", "", false, "", "", ""},
      {"a browser's",
       "Accept-Encoding: gzip, deflate, br\r\nIf-None-Match: \"abc\"\r\n"
       "Origin: https://bbs.example\r\n",
       true, "\"abc\"", "https://bbs.example", ""},
      {"through proxies", "X-Forwarded-For: 203.0.113.9, 198.51.100.7\r\n", false, "", "",
       "198.51.100.7"},
      {"one proxy, padded", "x-forwarded-for:   2001:db8::7  \r\n", false, "", "", "2001:db8::7"},
      {"gzip refused", "Accept-Encoding: gzip;q=0, identity\r\n", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The final CR LF is the blank line, which works only because each row's headers end with
    // their own CR LF or are empty.
    const HttpParse parsed =
        ParseHttpRequest("GET / HTTP/1.1\r\nHost: bbs.example\r\n" + c.headers + "\r\n");
    const auto* request = std::get_if<HttpRequest>(&parsed);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->gzip, c.gzip);
    EXPECT_EQ(request->ifNoneMatch, c.ifNoneMatch);
    EXPECT_EQ(request->origin, c.origin);
    EXPECT_EQ(request->forwardedFor, c.forwardedFor);
    EXPECT_FALSE(request->head);
  }
}

TEST(HttpRequest, AcceptEncodingTakesGzipByItsQValue) {
  const struct {
    const char* value;
    bool gzip;
  } cases[] = {
      {"gzip", true},           {"GZIP", true},
      {"x-gzip", true},         {"deflate, gzip;q=0.5", true},
      {"gzip;q=1.000", true},   {"gzip;q=0.001", true},
      {"gzip;Q=0.5", true},     {"*", true},
      {"br, *;q=0.1", true},    {"gzip;q=0", false},
      {"gzip; q=0.000", false}, {"*;q=0", false},
      {"*, gzip;q=0", false},  // named, it counts before *
      {"gzip;q=0, *", false},   {"br, deflate", false},
      {"identity", false},      {"", false},
      {"gzipx", false},         {"gzip;q=1.5", false},  // malformed q-values take nothing
      {"gzip;q=2", false},      {"gzip;q=0.0001", false},
      {"gzip;q=", false},       {"gzip;q=.5", false},
      {"gzip;level=9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.value), c.gzip) << c.value;
}

// The tag is compared whole, quotes included, after a capital W/ prefix is set aside; a lowercase
// w/, missing quotes or trailing text make no match.
TEST(HttpRequest, IfNoneMatchNamesATagWeaklyOrAll) {
  const struct {
    const char* value;
    bool named;
  } cases[] = {
      {"\"abc\"", true},   {"W/\"abc\"", true},  {"\"x\", \"abc\"", true}, {"*", true},
      {" \"abc\" ", true}, {"\"abd\"", false},   {"abc", false},           {"\"ab\"", false},
      {"\"abc\"x", false}, {"w/\"abc\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesTag(c.value, "\"abc\""), c.named) << c.value;
}

// A port is dropped only when it is the default of its own scheme: 443 goes from https but stays
// on http. Anything beyond scheme, host and port, even a single trailing slash, gives no origin at
// all, and so does a port above 65535.
TEST(HttpRequest, AnOriginIsSchemeHostAndPortInLowerCase) {
  const struct {
    const char* text;
    std::optional<std::string> normal;
  } cases[] = {
      {"https://bbs.example", "https://bbs.example"},
      {"HTTPS://BBS.Example", "https://bbs.example"},
      {"https://bbs.example:443", "https://bbs.example"},
      {"http://bbs.example:80", "http://bbs.example"},
      {"http://bbs.example:443", "http://bbs.example:443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://[2001:DB8::1]:8443", "https://[2001:db8::1]:8443"},
      {"ftp://bbs.example", std::nullopt},
      {"bbs.example", std::nullopt},
      {"null", std::nullopt},
      {"https://", std::nullopt},
      {"https://bbs.example/", std::nullopt},
      {"https://bbs.example:", std::nullopt},
      {"https://bbs.example:65536", std::nullopt},
      {"https://bbs.example:8a", std::nullopt},
      {"https://user@bbs.example", std::nullopt},
      {"https://bbs_example", std::nullopt},
      {"https://[zz]", std::nullopt},
      {"https://[]", std::nullopt},
      {"https://[::1]x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalOrigin(c.text), c.normal) << c.text;
}

TEST(HttpRequest, AnUpgradeIsTakenFromTheOriginsAllowedOnly) {
  const std::vector<std::string> allowed = {"https://bbs.example", "http://localhost:8080"};
  const struct {
    const char* origin;
    bool taken;
  } cases[] = {
      {"https://bbs.example", true},
      {"https://BBS.EXAMPLE:443", true},
      {"http://localhost:8080", true},
      {"http://bbs.example", false},
      {"https://bbs.example:8443", false},
      {"https://bbs.example.evil", false},
      {"http://localhost", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginAllowed(c.origin, allowed), c.taken) << c.origin;
    // An empty list lifts the restriction altogether, even for a missing or null origin, so a
    // caller that wants a limit must pass at least one entry.
    EXPECT_TRUE(OriginAllowed(c.origin, {})) << c.origin << ": any, with no list";
  }
}

}  // namespace

}  // namespace zarn
