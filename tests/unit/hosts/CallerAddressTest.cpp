#include "hosts/CallerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/Loopback.h"

namespace zarn {

namespace {

using namespace std::chrono_literals;

TEST(CallerAddress, ALocalPeerMaySayWhomItStandsFor) {
  const PeerAddress remote{"198.51.100.7", false};
  const PeerAddress loopback{"127.0.0.1", true};
  const PeerAddress unixSocket{"", true};
  const struct {
    const char* name;
    std::optional<PeerAddress> peer;
    std::string forwardedFor;
    std::optional<std::string> text;
  } cases[] = {
      {"a caller straight from the network", remote, "", "198.51.100.7"},
      {"who claims to be another", remote, "203.0.113.9", "198.51.100.7"},
      {"through a proxy on loopback", loopback, "198.51.100.7", "198.51.100.7 (through 127.0.0.1)"},
      {"an IPv6 caller through it", loopback, "2001:db8::7", "2001:db8::7 (through 127.0.0.1)"},
      {"through a proxy on a Unix socket", unixSocket, "198.51.100.7",
       "198.51.100.7 (through a Unix socket)"},
      {"a local caller without a proxy", loopback, "", "127.0.0.1"},
      {"a name, not an address", loopback, "bbs.example", "127.0.0.1"},
      {"an address and a port", loopback, "198.51.100.7:4711", "127.0.0.1"},
      {"an address with bytes after it", loopback, "198.51.100.7 x", "127.0.0.1"},
      {"an IPv4 address in short form", loopback, "127.1", "127.0.0.1"},
      {"a control byte", loopback, "198.51.100.7\n", "127.0.0.1"},
      {"a long claim", loopback, std::string(200, '1'), "127.0.0.1"},
      {"a Unix socket without a proxy", unixSocket, "", std::nullopt},
      {"a Unix socket with a bad claim", unixSocket, "unknown", std::nullopt},
      {"no socket", std::nullopt, "198.51.100.7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallerAddressText(c.peer, c.forwardedFor), c.text);
  }
}

TEST(CallerAddress, ThePeerIsFoundOnTheSocketItself) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const std::optional<PeerAddress> unixPeer = PeerOf(pair[0]);
  ASSERT_TRUE(unixPeer);
  EXPECT_EQ(unixPeer->address, "");
  EXPECT_TRUE(unixPeer->local);
  ::close(pair[0]);
  ::close(pair[1]);

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_FALSE(PeerOf(pipe[0])) << "a pipe has no peer";
  ::close(pipe[0]);
  ::close(pipe[1]);

  const auto tcp = LoopbackConnection();
  ASSERT_TRUE(tcp) << std::strerror(errno);
  const auto [server, client] = *tcp;
  const std::optional<PeerAddress> tcpPeer = PeerOf(server);
  ASSERT_TRUE(tcpPeer);
  EXPECT_EQ(tcpPeer->address, "127.0.0.1");
  EXPECT_TRUE(tcpPeer->local);
  ::close(server);
  ::close(client);
}

}  // namespace

}  // namespace zarn
