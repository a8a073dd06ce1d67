#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The shipped files of the services (service/), as the end-to-end tests run what they say.

// The shipped file `name` in the sources.
std::filesystem::path ServiceFile(std::string_view name);

// The words of a text, split at white space.
std::vector<std::string> Words(std::string_view text);

// The value of the first `key=` line of the shipped unit `unit` (such as "zarnapp@.service"),
// empty when it has none.
std::string UnitSetting(const std::string& unit, std::string_view key);

// The shipped unit's ExecStart= command.
std::vector<std::string> UnitCommand(const std::string& unit);

// The command with the service machine's paths moved into the test's directory: the program
// is the one built, the spool and the log directory the test's own.
std::vector<std::string> InScratch(std::vector<std::string> words,
                                   const std::filesystem::path& dir);

// The value of `option` in the command, empty when it has none.
std::string OptionValue(const std::vector<std::string>& words, std::string_view option);

}  // namespace zarn
