#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Loopback.h"  // the listener a board or a port is found with
#include "tests/support/PtyScreen.h"

namespace zarn {

// What a door session leaves behind, shared by the end-to-end tests of every way a caller
// reaches the door: the applications in the spool with their records, and the session log.

// Who the caller is in the record and the log; by default the caller the drop-file fixtures
// describe.
struct Caller {
  long record = 12;
  std::string handle = "moth";
  std::string realName = "Rick Gréer";
  int node = 3;
  std::string bbsName = "Zarn HQ ■ Node Net";
  std::string connection = "telnet";
};

// A caller straight from the network on telnet, with no drop file: nothing is known of them.
inline const Caller kNetworkCaller{
    .record = 0, .handle = "", .realName = "", .node = 0, .bbsName = "", .connection = "telnet"};

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::filesystem::path& dir);

// The session log's lines without their time and process, such as "node 3: start, ...".
std::vector<std::string> LogLines(const std::filesystem::path& log);

// The log's line for the start of a session of `caller`.
std::string StartLine(const Caller& caller);

// The spool holds `count` applications of the example applicant from `caller`, each byte for
// byte and with its record beside it, and nothing else. Their names, in order.
std::vector<std::string> ExpectApplications(const std::filesystem::path& spool,
                                            const Caller& caller, std::size_t count = 1);

// From the title to the sign-off, as the example applicant at the terminal `pty`: the key, the
// answers, and the closing screen's key.
::testing::AssertionResult AnswerToTheEnd(PtyScreen& pty);

// The same, and then the program (the door, when the terminal is a client's) has ended with
// status 0.
::testing::AssertionResult RunThrough(PtyScreen& pty, PtyScreen& program);

// A real telnet client, Debian's inetutils-telnet or telnet, if one is installed.
std::optional<std::string> TelnetClient();

// How the telnet client calls `port` on loopback: with no escape character, on a BBS
// terminal.
Launch TelnetDial(int port);

}  // namespace zarn
