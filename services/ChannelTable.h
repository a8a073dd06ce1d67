#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "core/FileSystem.h"

namespace zarn {

// One open output channel. The console is its one character device: the file system grants
// nothing but regular files.
struct Channel {
  bool console = false;  // the console device "CON": written through at once, no cut, no Ctrl-Z
  bool spooled = false;  // a file written into the machine's spool: no handle, no cut
  FileSystem::Handle handle = -1;
  std::string buffer;  // a file's bytes not yet handed over, at most `capacity`
  std::size_t capacity = 512;
  bool cutPending = false;  // files: cut to length zero before the first write
  bool failed = false;      // a write failed: nothing more is written
  std::string resolvedName;
};

// The open channels by number, 1-255.
using ChannelTable = std::map<int, Channel>;

}  // namespace zarn
