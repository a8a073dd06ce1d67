#include "tests/support/ServiceFiles.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace zarn {

std::filesystem::path ServiceFile(std::string_view name) {
  return std::filesystem::path(ZARN_SOURCE_DIR) / "service" / name;
}

std::vector<std::string> Words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string UnitSetting(const std::string& unit, std::string_view key) {
  std::ifstream in(ServiceFile(unit));
  const std::string prefix = std::string(key) + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "";
}

std::vector<std::string> UnitCommand(const std::string& unit) {
  return Words(UnitSetting(unit, "ExecStart"));
}

std::vector<std::string> InScratch(std::vector<std::string> words,
                                   const std::filesystem::path& dir) {
  const std::pair<std::string, std::string> moves[] = {
      {"/usr/bin/zarnapp", ZARNAPP_BINARY},
      {"/var/spool/zarnapp", (dir / "spool").string()},
      {"/var/log/zarnapp", (dir / "log").string()},
  };
  for (std::string& word : words) {
    for (const auto& [from, to] : moves) {
      if (word == from || word.starts_with(from + "/")) word = to + word.substr(from.size());
    }
  }
  return words;
}

std::string OptionValue(const std::vector<std::string>& words, std::string_view option) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == option) return words[i + 1];
  }
  return "";
}

}  // namespace zarn
