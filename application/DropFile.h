#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Refusal.h"

namespace zarn {

// What a board says of its caller in a drop file: DOOR32.SYS, DOOR.SYS (its 52-line form or the
// 31-line short one), DORINFOx.DEF or CHAIN.TXT. Texts are UTF-8 without the blanks around
// them: as the board wrote them when that is valid UTF-8, else read as CP437.
struct DropFile {
  enum class Comm : std::uint8_t { Local, Serial, Telnet };
  enum class Emulation : std::uint8_t { Ascii, Ansi, Avatar, Rip, MaxGraphics };
  Comm comm = Comm::Local;
  int commHandle = -1;  // the socket handle of a telnet caller (DOOR32.SYS, COM0:SOCKETn)
  std::string bbsName;  // DOOR.SYS names none
  long userRecord = 0;
  std::string realName;
  std::string userHandle;          // the real name when the board gives no alias
  std::optional<int> minutesLeft;  // none: no limit from the board; 0: less than a minute
  Emulation emulation = Emulation::Ansi;
  // The rate of a real serial line, which the drawings are paced at: DOOR32.SYS comm type 1 or
  // a DOOR.SYS port from COM1:, with a rate from 300 to 57,600. None for any other caller.
  std::optional<long> lineRate = std::nullopt;
  int node = 0;
  bool operator==(const DropFile&) const = default;
};

// Where the bytes of a drop file come from: the file's name (its last component, in any case),
// and the node the board's environment names, for a file that names none.
struct DropFileSource {
  std::string_view name;
  std::optional<int> environmentNode = std::nullopt;
};

// The drop file in `bytes`, its format from its name (one row per format in DropFile.cpp):
// DORINFOx.DEF (its node from the x: 1 to 9, then A for 10, B for 11 ...) and CHAIN.TXT by
// their names alone; DOOR32.SYS, DOOR.SYS and any other name by the first line, since those two
// tell each other apart there (DOOR.SYS begins with its port, "COM1:", "COM0:" for a local
// caller; DOOR32.SYS with its comm type). Lines end in CR LF or LF. Minutes left below 0, or
// beyond a day, are no limit: boards write those for "unlimited". Refused with one line that
// says why, without the file's name.
Refusable<DropFile> ParseDropFile(std::string_view bytes, const DropFileSource& source = {});

// The node a board's environment names: SBBSNNUM (Synchronet), else TASK (Mystic and others);
// none when neither is a node number. Null for a variable that is not set.
std::optional<int> EnvironmentNode(const char* sbbsnnum, const char* task);

// Reads and parses the drop file at `path`. A name that does not exist is looked for in its
// directory in any case, since boards differ in the case they write it in. A directory (a
// board's node directory) is searched for the formats' names in one order: DOOR32.SYS,
// DOOR.SYS, DORINFOx.DEF (the lowest node first, then DORINFO.DEF), CHAIN.TXT. Anything but a
// regular file (a FIFO, a device) is refused at once, never waited on.
Refusable<DropFile> ReadDropFile(const std::string& path,
                                 std::optional<int> environmentNode = std::nullopt);

// The largest drop file read; a DOOR.SYS is about 1 KB.
inline constexpr std::size_t kDropFileLimit = 64 * 1024;

}  // namespace zarn
