#include "hosts/CallerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace zarn {

namespace {

// The address in its usual text (an IPv4-mapped IPv6 address as IPv4), and whether it is a
// loopback one.
std::optional<PeerAddress> TextOf(const sockaddr_storage& address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    ::inet_ntop(AF_INET, &in.sin_addr, text.data(), text.size());
    return PeerAddress{text.data(), (ntohl(in.sin_addr.s_addr) >> 24) == 127};
  }
  if (address.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address, sizeof in6);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      sockaddr_in in{};
      in.sin_family = AF_INET;
      std::memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, sizeof in.sin_addr);
      sockaddr_storage v4{};
      std::memcpy(&v4, &in, sizeof in);
      return TextOf(v4);
    }
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text.data(), text.size());
    return PeerAddress{text.data(), IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr) != 0};
  }
  if (address.ss_family == AF_UNIX) return PeerAddress{"", true};
  return std::nullopt;
}

// An IPv4 or IPv6 literal, as text of at most the longest such address.
bool IsAddress(std::string_view text) {
  std::array<char, INET6_ADDRSTRLEN> copy{};
  if (text.empty() || text.size() >= copy.size()) return false;
  std::memcpy(copy.data(), text.data(), text.size());
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  return ::inet_pton(AF_INET, copy.data(), bytes.data()) == 1 ||
         ::inet_pton(AF_INET6, copy.data(), bytes.data()) == 1;
}

}  // namespace

std::optional<PeerAddress> PeerOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return TextOf(address);
}

std::optional<std::string> CallerAddressText(const std::optional<PeerAddress>& peer,
                                             std::string_view forwardedFor) {
  if (!peer) return std::nullopt;
  const std::string through = peer->address.empty() ? "a Unix socket" : peer->address;
  if (peer->local && IsAddress(forwardedFor))
    return std::string(forwardedFor) + " (through " + through + ")";
  if (peer->address.empty()) return std::nullopt;
  return peer->address;
}

}  // namespace zarn
