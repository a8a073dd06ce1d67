#include "services/Channels.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "services/FileFailures.h"
#include "services/Machine.h"
#include "services/ResolveFileName.h"
#include "services/RunTimeError.h"

namespace {

constexpr std::size_t kFileBufferSize = 512;
constexpr char kCtrlZ = 0x1A;

bool InRange(int number) {
  return number >= 1 && number <= 255;
}

// The console device is "CON" in any letter case, in every directory; it needs no directory,
// so it opens even where the current one is gone.
bool IsConsoleName(std::string_view name) {
  constexpr std::string_view kConsole = "CON";
  return std::equal(name.begin(), name.end(), kConsole.begin(), kConsole.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == b;
  });
}

// A failed request gives its bytes up, and the channel never writes again.
[[noreturn]] void Fail(Channel& ch, FsCondition condition) {
  ch.failed = true;
  ch.buffer.clear();
  RaiseRunTimeError(FileFailureError(condition, FileStep::Write));
}

// Hands the buffer over in one write request, cutting a file to zero first when still pending.
void Flush(Machine& m, Channel& ch) {
  if (ch.failed) {
    ch.buffer.clear();
    return;
  }
  if (ch.console) {
    for (const char c : ch.buffer) m.writeConsole(static_cast<std::uint8_t>(c));
    ch.buffer.clear();
    return;
  }
  if (ch.cutPending) {
    const FsResult cut = m.fileSystem.truncateToZero(ch.handle);
    if (cut.condition != FsCondition::Ok) Fail(ch, cut.condition);
    ch.cutPending = false;
  }
  if (ch.buffer.empty()) return;
  const FsResult written = m.fileSystem.write(ch.handle, ch.buffer);
  if (written.condition != FsCondition::Ok) Fail(ch, written.condition);
  if (written.count < ch.buffer.size()) Fail(ch, FsCondition::MediumFull);
  ch.buffer.clear();
}

void Add(Machine& m, Channel& ch, char byte) {
  if (byte == kCtrlZ && ch.console) return;
  if (ch.buffer.size() >= ch.capacity) Flush(m, ch);
  ch.buffer.push_back(byte);
}

FileSystem::Handle OpenFile(FileSystem& fs, const std::string& name) {
  FileSystem::Handle handle = -1;
  FsResult opened = fs.openForWrite(name, handle);
  if (opened.condition == FsCondition::NotFound) {
    FileSystem::FileId created;
    const FsResult made = fs.create(name, created);
    if (made.condition != FsCondition::Ok)
      RaiseRunTimeError(FileFailureError(made.condition, FileStep::Open));
    opened = fs.openForWrite(name, handle);
    // An empty file this open made but cannot write (a umask that leaves it read-only) would
    // refuse every later run the same way.
    if (opened.condition != FsCondition::Ok) fs.removeCreated(name, created);
  }
  if (opened.condition != FsCondition::Ok)
    RaiseRunTimeError(FileFailureError(opened.condition, FileStep::Open));
  return handle;
}

// Writes what is left, releases the handle and frees the number, even when the write fails.
void Close(Machine& m, ChannelTable::iterator it) {
  Channel ch = std::move(it->second);
  m.channels.erase(it);
  if (ch.console) return;
  try {
    Flush(m, ch);
  } catch (const RunTimeError&) {
    (void)m.fileSystem.close(ch.handle);
    throw;
  }
  const FsResult closed = m.fileSystem.close(ch.handle);
  if (closed.condition != FsCondition::Ok) Fail(ch, closed.condition);
}

}  // namespace

int FreeChannelNumber(Machine& m) {
  int number = 1;
  while (m.channels.contains(number)) ++number;
  return number;
}

void OpenOutputChannel(Machine& m, std::string_view name, int number) {
  if (name.empty()) RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber);
  const bool console = IsConsoleName(name);
  std::string resolved = console ? std::string("CON") : ResolveFileName(name);
  if (!InRange(number)) RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber);
  if (m.channels.contains(number)) RaiseRunTimeError(ErrorNumber::FileAlreadyOpen);
  for (const auto& [open, ch] : m.channels) {
    if (!ch.console && ch.resolvedName == resolved) RaiseRunTimeError(ErrorNumber::FileAlreadyOpen);
  }

  Channel ch;
  ch.console = console;
  if (!console) ch.handle = OpenFile(m.fileSystem, resolved);
  try {
    ch.resolvedName = std::move(resolved);
    ch.capacity = console ? 1 : kFileBufferSize;
    ch.buffer.reserve(ch.capacity);
    ch.cutPending = !console;
    m.channels.emplace(number, std::move(ch));
  } catch (const std::bad_alloc&) {
    if (!ch.console) (void)m.fileSystem.close(ch.handle);
    RaiseRunTimeError(ErrorNumber::OutOfMemory);
  }
}

void PrintToChannel(Machine& m, int number, std::initializer_list<std::string_view> items,
                    bool lineEnd) {
  const auto it = InRange(number) ? m.channels.find(number) : m.channels.end();
  if (it == m.channels.end()) RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber);
  Channel& ch = it->second;
  for (const std::string_view item : items)
    for (const char c : item) Add(m, ch, c);
  if (lineEnd) {
    Add(m, ch, '\r');
    Add(m, ch, '\n');
  }
  if (ch.console) Flush(m, ch);
}

void CloseChannels(Machine& m, std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    CloseAllChannels(m);
    return;
  }
  for (const int number : numbers) {
    const auto it = m.channels.find(number);
    if (it != m.channels.end()) Close(m, it);
  }
}

void CloseAllChannels(Machine& m) {
  // Every channel is closed even when one fails; the first failure is raised afterwards.
  std::exception_ptr first;
  while (!m.channels.empty()) {
    try {
      Close(m, m.channels.begin());
    } catch (const RunTimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
