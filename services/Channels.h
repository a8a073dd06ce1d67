#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "core/FileSystem.h"

namespace zarn {

class Machine;

// One open output channel. The console is its one character device: the file system grants
// nothing but regular files.
struct Channel {
  bool console = false;  // the console device "CON": one byte a request, no cut, no Ctrl-Z
  bool spooled = false;  // a file written into the machine's spool: no handle, no cut
  FileSystem::Handle handle = -1;
  std::string buffer;  // bytes not yet handed over; capacity 512 (file) or 1 (console)
  std::size_t capacity = 512;
  bool cutPending = false;  // files: cut to length zero before the first write
  bool failed = false;      // a write failed: nothing more is written
  std::string resolvedName;
};

// The open channels by number, 1-255.
using ChannelTable = std::map<int, Channel>;

int FreeChannelNumber(Machine& m);
void OpenOutputChannel(Machine& m, std::string_view name, int number);
// One print statement: the items back to back, then CR LF when lineEnd.
void PrintToChannel(Machine& m, int number, std::initializer_list<std::string_view> items,
                    bool lineEnd);
// Closes each listed channel that is open; an empty list closes every channel. Closing a file
// in the spool commits it, unless a write to it has failed: then it is abandoned.
void CloseChannels(Machine& m, std::initializer_list<int> numbers);
void CloseAllChannels(Machine& m);
// Closes every channel for a run cut short (a run-time error, the break stop, the caller gone):
// as CloseAllChannels, except that a file in the spool is abandoned, never committed with only
// part of what was to be written. A file outside the spool keeps what it took, as always.
void AbandonChannels(Machine& m);

}  // namespace zarn
