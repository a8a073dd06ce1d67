#include "hosts/HttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tests/support/WebSocketClient.h"

namespace zarn {

namespace {

// A browser's request with one line replaced, added or taken away.
std::string Request(std::string_view drop = "", std::string_view add = "",
                    std::string_view requestLine = "GET /ws HTTP/1.1") {
  std::string lines[] = {"Host: bbs.example", "Upgrade: websocket",
                         "Connection: keep-alive, Upgrade", "Sec-WebSocket-Version: 13",
                         "Sec-WebSocket-Key: " + std::string(websocket::kKey)};
  std::string out = std::string(requestLine) + "\r\n";
  for (const std::string& line : lines)
    if (drop.empty() || !line.starts_with(drop)) out += line + "\r\n";
  if (!add.empty()) out += std::string(add) + "\r\n";
  return out + "\r\n";
}

std::string ManyHeaders(int n) {
  std::string out = "GET / HTTP/1.1\r\nHost: bbs.example\r\n";
  for (int i = 1; i < n; ++i) out += "X-Filler-" + std::to_string(i) + ": x\r\n";
  return out + "\r\n";
}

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
  const HttpParse parsed = ParseHttpRequest(c.bytes);
  if (c.status == 0) {
    const auto* request = std::get_if<HttpRequest>(&parsed);
    ASSERT_NE(request, nullptr) << (std::holds_alternative<HttpRefusal>(parsed)
                                        ? std::get<HttpRefusal>(parsed).why
                                        : "incomplete");
    EXPECT_EQ(request->upgrade(), c.upgrade);
    EXPECT_EQ(request->path, c.path);
    EXPECT_EQ(request->length, c.bytes.size());
  } else {
    const auto* refused = std::get_if<HttpRefusal>(&parsed);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, c.status) << refused->why;
  }
}

const std::string kLongHeader = "X-Long: " + std::string(kHttpRequestLimit, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestTable,
    ::testing::Values(
        Case{"Upgrade", Request(), 0, true, "/ws"},
        Case{"UpgradeAnyCase", Request("Connection", "connection: UPGRADE"), 0, true, "/ws"},
        Case{"PlainGet", "GET /index.html HTTP/1.1\r\nHost: bbs.example\r\nAccept: */*\r\n\r\n", 0,
             false, "/index.html"},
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
        Case{"Post", Request("", "", "POST /ws HTTP/1.1"), 400, false, ""},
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
  for (std::size_t cut = 0; cut < request.size(); ++cut)
    EXPECT_TRUE(std::holds_alternative<HttpIncomplete>(ParseHttpRequest(request.substr(0, cut))))
        << cut;
  const HttpParse parsed = ParseHttpRequest(request +
                                            "\x82\x80"
                                            "frame");
  ASSERT_TRUE(std::holds_alternative<HttpRequest>(parsed));
  EXPECT_EQ(std::get<HttpRequest>(parsed).length, request.size());
}

TEST(HttpRequest, ALongRequestIsRefusedBeforeItsEnd) {
  const std::string start = "GET / HTTP/1.1\r\nX-Long: " + std::string(kHttpRequestLimit, 'a');
  EXPECT_TRUE(std::holds_alternative<HttpRefusal>(ParseHttpRequest(start)));
}

TEST(HttpRequest, TheAcceptKeyIsTheExampleOfTheProtocol) {
  EXPECT_EQ(WebSocketAccept(websocket::kKey), websocket::kAccept);
  EXPECT_NE(UpgradeResponse(websocket::kKey).find(websocket::kAccept), std::string::npos);
  EXPECT_TRUE(UpgradeResponse(websocket::kKey).starts_with("HTTP/1.1 101 "));
  EXPECT_NE(RefusalResponse(426).find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
  EXPECT_TRUE(AnswerPlainGet("/").starts_with("HTTP/1.1 404 "));
}

}  // namespace

}  // namespace zarn
