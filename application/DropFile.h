#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Refusal.h"

namespace zarn {

// What a board says of its caller in a drop file: DOOR32.SYS or the 52-line DOOR.SYS. Texts
// are kept as the board wrote them, CP437 bytes without the blanks around them.
struct DropFile {
  enum class Comm : std::uint8_t { Local, Serial, Telnet };
  enum class Emulation : std::uint8_t { Ascii, Ansi, Avatar, Rip, MaxGraphics };
  Comm comm = Comm::Local;
  int commHandle = -1;  // DOOR32.SYS: the comm or socket handle; DOOR.SYS names none
  std::string bbsName;  // DOOR.SYS names none
  long userRecord = 0;
  std::string realName;
  std::string userHandle;
  std::optional<int> minutesLeft;  // none: no limit from the board
  Emulation emulation = Emulation::Ansi;
  int node = 0;
  bool operator==(const DropFile&) const = default;
};

// The drop file in `bytes`, told apart by its content (one row per format in DropFile.cpp):
// DOOR.SYS begins with its port ("COM1:", "COM0:" for a local caller), DOOR32.SYS with its comm
// type. Lines end in CR LF or LF. Minutes left at or below 0, or beyond a day, are no limit:
// boards write those for "unlimited". Refused with one line that says why, without the file's
// name.
Refusable<DropFile> ParseDropFile(std::string_view bytes);

// Reads and parses the file at `path`. A name that does not exist is tried again with its last
// component in lower and in upper case, since boards differ in the case they write it in.
// Anything but a regular file (a FIFO, a directory, a device) is refused at once, never waited
// on.
Refusable<DropFile> ReadDropFile(const std::string& path);

// The largest drop file read; a DOOR.SYS is about 1 KB.
inline constexpr std::size_t kDropFileLimit = 64 * 1024;

}  // namespace zarn
