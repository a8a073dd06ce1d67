#pragma once
#include <string>
#include <string_view>

namespace zarn {

// What a BBS terminal could not take of `bytes`, one line each (BbsTerminalLine); empty when it
// takes all of them. Apart from BbsTerminalLine itself for the end-to-end tests, since its
// screen and the pty harness's terminal both name a Cell.
std::string BbsTerminalProblems(std::string_view bytes, bool utf8);

}  // namespace zarn
