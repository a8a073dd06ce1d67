#include "hosts/WebSocketStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TelnetWire.h"
#include "tests/support/WebSocketClient.h"

namespace zarn {

namespace {

using namespace websocket;
using Controls = std::vector<std::pair<std::uint8_t, std::string>>;

// A codec with its upgrade done, and what the browser makes of its frames.
struct Session {
  WebSocketStream codec;
  ServerFrames browser;
  std::string data;  // the caller's, as the codec gives it

  explicit Session(bool upgrade = true) {
    codec.start();
    if (upgrade) receive(UpgradeRequest());
  }
  void receive(std::string_view bytes) { codec.receive(bytes, data); }
  // What the codec sent since the last look, past the 101 response.
  std::string response() { return std::exchange(codec.wire(), {}); }
  std::string frames() {
    std::string wire = response();
    if (const std::size_t end = wire.find("\r\n\r\n"); wire.starts_with("HTTP/"))
      wire.erase(0, end + 4);
    EXPECT_TRUE(browser.feed(wire));
    return browser.takeData();
  }
};

TEST(WebSocketStream, AnswersTheUpgradeThenTelnetsOffersInABinaryFrame) {
  Session s(false);
  EXPECT_FALSE(s.codec.opened());
  EXPECT_EQ(s.codec.wire(), "");  // the client speaks first
  const std::string request = UpgradeRequest();
  s.receive(request.substr(0, 20));
  EXPECT_FALSE(s.codec.opened());
  EXPECT_EQ(s.codec.wire(), "");
  s.receive(request.substr(20));
  ASSERT_TRUE(s.codec.opened());
  const std::string wire = s.codec.wire();
  EXPECT_TRUE(wire.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << wire;
  EXPECT_NE(wire.find("Sec-WebSocket-Accept: " + std::string(kAccept) + "\r\n"), wire.npos);
  const std::string offers = s.frames();
  EXPECT_NE(offers.find(telnet::Command(telnet::kWill, telnet::kEcho)), offers.npos);
  EXPECT_NE(offers.find(telnet::Command(telnet::kDo, telnet::kTerminalType)), offers.npos);
  EXPECT_FALSE(s.codec.failed());
}

TEST(WebSocketStream, ARefusedRequestIsAnsweredAndFails) {
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    bool failed;
  };
  const Case cases[] = {
      {"not an upgrade", "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: h2c\r\n\r\n", "400", true},
      {"a plain GET", "GET /no-such-file HTTP/1.1\r\nHost: x\r\n\r\n", "404", false},
      {"a HEAD", "HEAD /no-such-file HTTP/1.1\r\nHost: x\r\n\r\n", "404", false},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "400", true},
      {"an upgrade of another path", UpgradeRequest("/"), "404", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(false);
    s.receive(c.request);
    EXPECT_TRUE(s.codec.opened());
    EXPECT_EQ(s.codec.failed(), c.failed);
    EXPECT_EQ(s.codec.ended(), !c.failed);
    EXPECT_TRUE(s.codec.wire().starts_with("HTTP/1.1 " + c.status + " ")) << s.codec.wire();
    // Nothing more is taken or sent.
    s.codec.wire().clear();
    s.receive(Frame("more"));
    s.codec.send("screen");
    EXPECT_EQ(s.codec.wire(), "");
    EXPECT_EQ(s.data, "");
  }
}

// How the request was answered is the first event, with what a proxy says of the caller.
TEST(WebSocketStream, AnUpgradeIsTakenOnlyFromTheOriginsGivenAndTheAnswerIsAnEvent) {
  const std::string behindProxy = "X-Forwarded-For: 203.0.113.9, 198.51.100.7\r\n\r\n";
  const auto from = [&](std::string_view origin) {
    std::string request = UpgradeRequest();
    request.erase(request.find("Origin: "));
    if (!origin.empty()) request += "Origin: " + std::string(origin) + "\r\n";
    return request + behindProxy;
  };
  const std::vector<std::string> bbs = {"https://bbs.example"};
  const struct {
    const char* name;
    std::vector<std::string> origins;
    std::string request;
    CallerOpening opening;
  } cases[] = {
      {"any origin without a list",
       {},
       from("https://elsewhere.example"),
       {101, "GET /ws", "198.51.100.7"}},
      {"no origin without a list", {}, from(""), {101, "GET /ws", "198.51.100.7"}},
      {"an origin of the list", bbs, from("HTTPS://BBS.example"), {101, "GET /ws", "198.51.100.7"}},
      {"an origin not on the list",
       bbs,
       from("https://elsewhere.example"),
       {403, "an upgrade from an Origin not allowed", "198.51.100.7"}},
      {"no origin with a list",
       bbs,
       from(""),
       {403, "an upgrade from an Origin not allowed", "198.51.100.7"}},
      {"a plain GET whatever its origin",
       bbs,
       "GET /no-such-file HTTP/1.1\r\nHost: x\r\nOrigin: https://elsewhere.example\r\n" +
           behindProxy,
       {404, "GET /no-such-file", "198.51.100.7"}},
      {"a malformed request", bbs, "GET / HTTP/1.0\r\n\r\n", {400, "not HTTP/1.1", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketStream codec(c.origins);
    std::string data;
    codec.receive(c.request, data);
    EXPECT_TRUE(codec.wire().starts_with("HTTP/1.1 " + std::to_string(c.opening.status) + " "))
        << codec.wire();
    EXPECT_EQ(codec.failed(), c.opening.status >= 400 && c.opening.what != "GET /no-such-file");
    const std::vector<CallerEvent> events = codec.takeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), CallerEvent(c.opening));
    EXPECT_EQ(std::count_if(
                  events.begin(), events.end(),
                  [](const CallerEvent& e) { return std::holds_alternative<CallerOpening>(e); }),
              1);
    EXPECT_TRUE(codec.takeEvents().empty()) << "taken once";
  }
}

TEST(WebSocketStream, FramesSplitAnyhowGiveTheSameData) {
  // Two messages, one in three fragments with a ping amid them, and a 0xFF doubled for telnet.
  const std::string wire = Frame("hello ") + Frame("wor", {.fin = false}) +
                           Frame("ping!", {.opcode = kPing}) +
                           Frame("ld \xFF\xFF", {.opcode = kContinuation, .fin = false}) +
                           Frame("!", {.opcode = kContinuation}) + Frame(std::string(300, 'x'));
  const std::string expected = "hello world \xFF!" + std::string(300, 'x');
  std::mt19937 random(19);
  for (int round = 0; round < 200; ++round) {
    Session s;
    s.frames();
    const std::string whole = UpgradeRequest() + wire;
    Session split(false);
    for (std::size_t at = 0; at < whole.size();) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 40)(random);
      split.receive(std::string_view(whole).substr(at, n));
      at += n;
    }
    ASSERT_FALSE(split.codec.failed());
    EXPECT_EQ(split.data, expected);
    split.frames();
    ASSERT_EQ(split.browser.controls(), (Controls{{kPong, "ping!"}}));
  }
}

TEST(WebSocketStream, SentDataGoesInBinaryFramesThroughTelnet) {
  Session s;
  s.frames();
  s.codec.send("A\xFFZ");
  // Binary transfer is not agreed yet: telnet doubles the 0xFF all the same.
  EXPECT_EQ(s.frames(), "A\xFF\xFFZ");
  EXPECT_TRUE(s.browser.controls().empty());
}

TEST(WebSocketStream, ACloseIsAnsweredWith1000AndEndsTheSession) {
  Session s;
  s.frames();
  s.receive(Close(1001) + Frame("after"));
  EXPECT_TRUE(s.codec.ended());
  EXPECT_FALSE(s.codec.failed());
  EXPECT_EQ(s.frames(), "");
  EXPECT_EQ(s.browser.controls(), (Controls{{kClose, std::string("\x03\xE8", 2)}}));
  EXPECT_EQ(s.data, "");
  s.codec.send("screen");
  EXPECT_EQ(s.codec.wire(), "");
}

TEST(WebSocketStream, ControlFramesNeverBecomeData) {
  Session s;
  s.frames();
  s.receive(Frame("abc", {.opcode = kPong}) + Frame("x", {.opcode = kPing}) +
            Frame("", {.opcode = kPing}) + Frame("key"));
  EXPECT_EQ(s.data, "key");
  s.frames();
  EXPECT_EQ(s.browser.controls(), (Controls{{kPong, "x"}, {kPong, ""}}));
}

TEST(WebSocketStream, WhatBreaksTheProtocolFailsWithAClose1002) {
  struct Case {
    const char* name;
    std::string frames;
    std::uint16_t code;
  };
  const std::string big(WebSocketStream::kFrameLimit + 1, 'b');
  const std::string half(WebSocketStream::kMessageLimit / 2 + 1, 'h');
  const Case cases[] = {
      {"unmasked", Frame("key", {.masked = false}), 1002},
      {"text", Frame("key", {.opcode = kText}), 1002},
      {"a reserved bit", Frame("key", {.rsv = 4}), 1002},
      {"a reserved opcode", Frame("key", {.opcode = 0x3}), 1002},
      {"a reserved control opcode", Frame("key", {.opcode = 0xB}), 1002},
      {"a continuation of nothing", Frame("key", {.opcode = kContinuation}), 1002},
      {"a new message inside one", Frame("a", {.fin = false}) + Frame("b"), 1002},
      {"a fragmented ping", Frame("p", {.opcode = kPing, .fin = false}), 1002},
      {"a close of one byte", Frame("x", {.opcode = kClose}), 1002},
      {"a frame too big", Frame(big), 1009},
      {"a message too big", Frame(half, {.fin = false}) + Frame(half, {.opcode = kContinuation}),
       1009},
      {"telnet compression",
       Frame("\xFF\xFA\x56\xFF\xF0"
             "x"),
       1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.frames();
    s.receive(c.frames + Frame("after"));
    EXPECT_TRUE(s.codec.failed());
    EXPECT_EQ(s.data.find("after"), std::string::npos);
    s.frames();
    const std::string code{static_cast<char>(c.code >> 8), static_cast<char>(c.code & 0xFF)};
    EXPECT_EQ(s.browser.controls(), (Controls{{kClose, code}}));
  }
}

TEST(WebSocketStream, TelnetsRepliesBeforeAFailureInTheSamePayloadStillGo) {
  Session s;
  s.frames();
  // The client will tell its terminal type, then starts compression.
  s.receive(Frame(telnet::Command(telnet::kWill, telnet::kTerminalType) + "\xFF\xFA\x56\xFF\xF0"));
  EXPECT_TRUE(s.codec.failed());
  EXPECT_EQ(s.frames(), telnet::Sub(telnet::kTerminalType, "\x01"));  // SEND
}

}  // namespace

}  // namespace zarn
