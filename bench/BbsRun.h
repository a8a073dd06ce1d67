#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zarn {

// The example applicant's whole run at --baud 0 on a BBS terminal's telnet connection ("ANSI",
// 80x25, through TelnetTerminal), a key at a time, each typed once the program has been quiet
// for a while: every byte the program puts on the wire, its telnet negotiation included.
// `answers` in the order asked.
std::size_t BbsWireBytes(const std::string& program, const std::vector<std::string>& answers);

}  // namespace zarn
