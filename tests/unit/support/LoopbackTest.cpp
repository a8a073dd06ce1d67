#include "tests/support/Loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>

namespace zarn {

namespace {

int FirstEphemeralPort() {
  int first = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first;
  return first;
}

TEST(ReservedPort, IsHeldForOneHolderAtATimeOutsideTheSystemsOwnPorts) {
  std::optional<ReservedPort> first(std::in_place);
  const int taken = first->port();
  ASSERT_GT(taken, 0);
  EXPECT_LT(taken, FirstEphemeralPort());
  {
    // Tried in the same order, so the held port is the first one it must pass over.
    const ReservedPort second;
    ASSERT_GT(second.port(), 0);
    EXPECT_NE(second.port(), taken);
    EXPECT_LT(second.port(), FirstEphemeralPort());
  }
  first.reset();
  const ReservedPort again;
  EXPECT_EQ(again.port(), taken) << "a port let go is free for the next test";
}

TEST(ReservedPort, PassesOverAPortAServerListensOn) {
  int listened;
  {
    const ReservedPort probe;
    listened = probe.port();
    ASSERT_GT(listened, 0);
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(listened));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  const ReservedPort reserved;
  EXPECT_GT(reserved.port(), 0);
  EXPECT_NE(reserved.port(), listened);
  ::close(fd);
}

}  // namespace

}  // namespace zarn
