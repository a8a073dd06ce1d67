#include "application/SessionRecord.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/Cp437.h"
#include "core/Utf8.h"

namespace zarn {

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  while (!utf8.empty()) {
    const Utf8::Step step = Utf8::Decode(utf8);
    const char c = utf8[0];
    if (step.kind != Utf8::Step::Kind::Char) {
      // Bytes that are not UTF-8 (a name made elsewhere) would make the whole record unreadable
      // to a strict reader: each broken part is written as U+FFFD instead.
      Utf8::Append(out, U'\uFFFD');
    } else if (c == '"' || c == '\\') {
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
      out += utf8.substr(0, step.length);
    }
    utf8.remove_prefix(step.length);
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
      {"handle", JsonString(r.userHandle)},
      {"realName", JsonString(r.realName)},
      {"node", std::to_string(r.node)},
      {"bbsName", JsonString(r.bbsName)},
      {"time", JsonString(IsoUtcText(r.time))},
      {"connection", JsonString(ConnectionName(r.connection))},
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
