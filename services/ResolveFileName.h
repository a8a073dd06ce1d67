#pragma once
#include <string>
#include <string_view>

class FileSystem;

// The full name a channel opens for a name the program was given: the current directory, then
// the name with its letters a-z upper-cased and its bytes 0x80-0xFF as their CP437 characters
// in UTF-8. The name must stay in the current directory: a separator ("/" or "\") is
// "Bad file name", and a drive prefix ("q:") names a drive this host does not have,
// "Device unavailable". Refused characters, wildcards and misplaced dots are "Bad file name".
std::string ResolveFileName(FileSystem& fs, std::string_view name);
