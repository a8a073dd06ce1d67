#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/ConnectionKind.h"
#include "hosts/UtcTime.h"

namespace zarn {

// Who applied, from where, and which application file is theirs: the small record beside the
// application in the spool, for the group's scripts.
struct SessionRecord {
  long userRecord = 0;
  std::string userHandle;  // UTF-8, as the drop file has it
  std::string realName;    // UTF-8
  int node = 0;
  std::string bbsName;  // UTF-8
  UtcSeconds time{};
  ConnectionKind connection = ConnectionKind::Terminal;
  std::string version;          // UTF-8
  std::string applicationFile;  // UTF-8, the application's name in the spool
};

// The record as a JSON object, one member a line, ending in LF.
std::string SessionRecordJson(const SessionRecord& record);

// UTF-8 text as a JSON string literal in quotes: quote, backslash and control characters
// escaped, each piece that is not UTF-8 as U+FFFD, everything else as it is.
std::string JsonString(std::string_view utf8);

// CP437 text as UTF-8: each byte as its glyph, except the control bytes (0x00-0x1F, 0x7F),
// which stay the control characters they are.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace zarn
