#pragma once
#include <string>
#include <string_view>

namespace zarn {

// The name a channel opens, and compares with the files already open, for a name the program
// was given: its letters a-z upper-cased and its bytes 0x80-0xFF as their CP437 characters in
// UTF-8. The name must stay in the current directory, and is opened relative to it, so that
// directory is never named (its path may be too long to name). A separator ("/" or "\") is
// "Bad file name", and a drive prefix ("q:") names a drive this host does not have, "Device
// unavailable". Refused characters, wildcards and misplaced dots are "Bad file name".
std::string ResolveFileName(std::string_view name);

}  // namespace zarn
