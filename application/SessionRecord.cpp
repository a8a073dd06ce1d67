#include "application/SessionRecord.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/Cp437.h"

namespace zarn {

namespace {

// The names of the connection kinds, in their order.
constexpr const char* kConnectionNames[] = {"terminal", "telnet", "stream"};

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      out += {'\\', c};
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<std::uint8_t>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      out += c;
    else
      out += Cp437::utf8(byte);
  }
  return out;
}

std::string SessionRecordJson(const SessionRecord& r) {
  const std::pair<const char*, std::string> members[] = {
      {"userRecord", std::to_string(r.userRecord)},
      {"handle", JsonString(Cp437ToUtf8(r.userHandle))},
      {"realName", JsonString(Cp437ToUtf8(r.realName))},
      {"node", std::to_string(r.node)},
      {"bbsName", JsonString(Cp437ToUtf8(r.bbsName))},
      {"time", JsonString(IsoUtcText(r.time))},
      {"connection", JsonString(kConnectionNames[static_cast<std::size_t>(r.connection)])},
      {"version", JsonString(r.version)},
      {"applicationFile", JsonString(r.applicationFile)},
  };
  std::string out = "{";
  for (const auto& [name, value] : members) {
    if (out.size() > 1) out += ',';
    out += "\n  \"" + std::string(name) + "\": " + value;
  }
  return out + "\n}\n";
}

}  // namespace zarn
