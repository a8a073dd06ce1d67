#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/WebPage.h"
#include "tests/support/DoorChecks.h"
#include "tests/support/Loopback.h"
#include "tests/support/PtyScreen.h"
#include "tests/support/WebSocketClient.h"

namespace zarn {

namespace {

using namespace std::chrono_literals;

// The program as a socket-activation engine starts it for a browser's connection, on a socket
// pair whose other end the test writes its request to; its log "door.log" in its directory.
struct Browser {
  PtyScreen pty;

  explicit Browser(std::vector<std::string> more = {}) {
    Launch launch;
    launch.args = {"--baud", "0", "--websocket", "--log", "door.log", "--spool", "."};
    launch.args.insert(launch.args.end(), more.begin(), more.end());
    launch.caller = CallerConnection{};
    pty.start(launch);
  }
  std::vector<std::string> log() const { return LogLines(pty.dir() / "door.log"); }
};

// The upgrade request a page served from `origin` sends.
std::string UpgradeFrom(std::string_view origin) {
  std::string request = websocket::UpgradeRequest();
  request.erase(request.find("Origin: "));
  return request + "Origin: " + std::string(origin) + "\r\n\r\n";
}

TEST(WebSocket, APlainGetOfThePageIsAnsweredWithItAndTheSessionEnds) {
  const WebFile* page = FindWebFile("/");
  if (page == nullptr) GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
  Browser browser;
  browser.pty.type("GET / HTTP/1.1\r\nHost: bbs.example\r\nAccept: text/html\r\n\r\n");
  const ExitResult result = browser.pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  const std::string& answer = browser.pty.raw();
  const std::size_t end = answer.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << answer;
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"))
      << answer.substr(0, end);
  EXPECT_TRUE(answer.substr(end + 4) == page->bytes);
  EXPECT_EQ(browser.log(), std::vector<std::string>{"node 0: HTTP 200, GET /"});
  EXPECT_EQ(Listing(browser.pty.dir()), (std::vector<std::string>{"door.log", "stderr"}))
      << "no application, nothing of a session";
}

TEST(WebSocket, UnderOriginAnUpgradeFromAnotherPageIsRefusedWith403) {
  const struct {
    const char* name;
    std::string origin;
    bool taken;
  } cases[] = {
      {"the board's page", "https://bbs.example", true},
      {"the board's page, as written otherwise", "HTTPS://BBS.EXAMPLE:443", true},
      {"another site", "https://elsewhere.example", false},
      {"the board's host on another port", "https://bbs.example:8443", false},
      {"a page of no origin", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Browser browser({"--origin", "https://bbs.example,http://localhost:8080"});
    browser.pty.type(UpgradeFrom(c.origin));
    if (c.taken) {
      EXPECT_TRUE(browser.pty.waitFor(
          [&] { return browser.pty.raw().find("\r\n\r\n") != std::string::npos; }, "the answer"));
      EXPECT_TRUE(browser.pty.raw().starts_with("HTTP/1.1 101 ")) << browser.pty.raw();
      browser.pty.hangUp();
      browser.pty.waitExit();
      continue;
    }
    const ExitResult result = browser.pty.waitExit();
    EXPECT_EQ(result.code, 3) << result.describe();
    EXPECT_EQ(browser.pty.raw(),
              "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(browser.log(),
              std::vector<std::string>{"node 0: HTTP 403, an upgrade from an Origin not allowed"});
  }
}

// A caller through a proxy on loopback, as nginx in front of the page passes one on: the log
// says whom the proxy stands for, when it says so with an address.
TEST(WebSocket, TheLogNamesTheCallerAProxyOnThisMachineStandsFor) {
  const struct {
    const char* name;
    std::string header;
    std::string line;
  } cases[] = {
      {"a proxy's caller", "X-Forwarded-For: 203.0.113.9, 198.51.100.7\r\n",
       "node 0: caller 198.51.100.7 (through 127.0.0.1)"},
      {"no proxy", "", "node 0: caller 127.0.0.1"},
      {"a proxy that says no address", "X-Forwarded-For: unknown\r\n", "node 0: caller 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tcp = LoopbackConnection();
    ASSERT_TRUE(tcp) << std::strerror(errno);
    const auto [server, client] = *tcp;

    PtyScreen pty;
    Launch launch;
    launch.args = {"--baud", "0", "--websocket", "--log", "door.log"};
    launch.caller = CallerConnection{.socket = server};
    pty.start(launch);
    const std::string request =
        "GET /no-such-file HTTP/1.1\r\nHost: bbs.example\r\n" + c.header + "\r\n";
    ASSERT_EQ(::write(client, request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    pollfd p{client, POLLIN, 0};
    while (::poll(&p, 1, 10'000) == 1) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 ")) << answer;
    EXPECT_EQ(pty.waitExit().code, 0);
    EXPECT_EQ(LogLines(pty.dir() / "door.log"),
              (std::vector<std::string>{c.line, "node 0: HTTP 404, GET /no-such-file"}));
  }
}

}  // namespace

}  // namespace zarn
