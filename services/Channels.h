#pragma once
#include <initializer_list>
#include <string_view>

#include "services/Machine.h"

namespace zarn {

// The statements on the machine's channel table (services/ChannelTable.h).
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
