#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// Where a caller on a socket comes from, for the log.
struct PeerAddress {
  std::string address;  // an IPv4 or IPv6 address in its usual text; empty on a Unix socket
  // The peer is on this machine (a loopback address or a Unix socket): a proxy there, such as
  // nginx in front of the page, may say whom it stands for.
  bool local = false;
};

// The peer of the socket `fd`; none when it is no socket, or not connected.
std::optional<PeerAddress> PeerOf(int fd);

// What the log says of where the caller is: the peer's address, or, when the peer is local,
// the address `forwardedFor` names (X-Forwarded-For's last, when it is an IPv4 or IPv6
// literal; anything else is not taken) and the peer it came through: "198.51.100.7",
// "198.51.100.7 (through 127.0.0.1)", "2001:db8::7 (through a Unix socket)". None when
// nothing is known (no socket, or a Unix socket without a forwarded address).
std::optional<std::string> CallerAddressText(const std::optional<PeerAddress>& peer,
                                             std::string_view forwardedFor);

}  // namespace zarn
