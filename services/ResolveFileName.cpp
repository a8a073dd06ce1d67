#include "services/ResolveFileName.h"

#include <algorithm>
#include <cstdint>

#include "core/Cp437.h"
#include "services/RunTimeError.h"

namespace zarn {

namespace {

constexpr std::string_view kRefused = "\"+,:;<=>[]|";
constexpr std::string_view kSeparators = "/\\";
constexpr std::string_view kWildcards = "*?";

bool Refused(std::uint8_t byte) {
  return byte < 0x20 || kRefused.find(byte) != kRefused.npos;
}

// The component as the file system stores it.
std::string Converted(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 'a' && byte <= 'z') {
      out.push_back(static_cast<char>(byte - 'a' + 'A'));
    } else if (byte >= 0x80) {
      out += Cp437::utf8(byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "." and ".." would name a directory, not a file in this one; a dot may not start a name,
// and a name holds one dot at most.
bool MisplacedDot(std::string_view name) {
  return name.starts_with('.') || std::count(name.begin(), name.end(), '.') > 1;
}

}  // namespace

std::string ResolveFileName(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') RaiseRunTimeError(ErrorNumber::DeviceUnavailable);
  for (const char c : name) {
    if (kSeparators.find(c) != kSeparators.npos || Refused(static_cast<std::uint8_t>(c)))
      RaiseRunTimeError(ErrorNumber::BadFileName);
  }
  if (name.empty() || MisplacedDot(name) || name.find_first_of(kWildcards) != name.npos)
    RaiseRunTimeError(ErrorNumber::BadFileName);
  return Converted(name);
}

}  // namespace zarn
