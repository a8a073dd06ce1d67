#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace zarn {

using Sha1Digest = std::array<std::uint8_t, 20>;

// SHA-1 (FIPS 180-4) of the parts, one after the other, as of one message: what the WebSocket
// handshake's accept key needs. Written here rather than taken from nettle: its SHA-1 comes
// with a constructor that asks the processor for its features at every start of the program
// (three CPUID instructions, each a trip to the hypervisor on a virtual machine), long before
// any caller could need a digest.
Sha1Digest Sha1(std::initializer_list<std::string_view> parts);

}  // namespace zarn
