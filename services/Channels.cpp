#include "services/Channels.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "services/ChannelTable.h"
#include "services/FileFailures.h"
#include "services/ResolveFileName.h"
#include "services/RunTimeError.h"

namespace zarn {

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
  if (ch.cutPending) {
    const FsResult cut = m.fileSystem.truncateToZero(ch.handle);
    if (cut.condition != FsCondition::Ok) Fail(ch, cut.condition);
    ch.cutPending = false;
  }
  if (ch.buffer.empty()) return;
  const FsResult written =
      ch.spooled ? m.spool->write(ch.buffer) : m.fileSystem.write(ch.handle, ch.buffer);
  if (written.condition != FsCondition::Ok) Fail(ch, written.condition);
  if (written.count < ch.buffer.size()) Fail(ch, FsCondition::MediumFull);
  ch.buffer.clear();
}

void Add(Machine& m, Channel& ch, char byte) {
  if (ch.buffer.size() >= ch.capacity) Flush(m, ch);
  ch.buffer.push_back(byte);
}

// The console takes a text at once, on the screen before this returns; a Ctrl-Z is never
// written to it.
void ToConsole(Machine& m, std::string_view text) {
  for (std::size_t end; !text.empty(); text.remove_prefix(end + 1)) {
    end = std::min(text.find(kCtrlZ), text.size());
    m.writeConsole(text.substr(0, end));
    if (end == text.size()) return;
  }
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

// A spooled file begins in the spool; there is no name in the current directory to open.
void BeginSpooled(ApplicationSpool& spool) {
  const FsResult begun = spool.begin();
  if (begun.condition != FsCondition::Ok)
    RaiseRunTimeError(FileFailureError(begun.condition, FileStep::Open));
}

// Lets go of a file channel without finishing it.
void Release(Machine& m, const Channel& ch) {
  if (ch.spooled)
    m.spool->abandon();
  else if (!ch.console)
    (void)m.fileSystem.close(ch.handle);
}

// Writes what is left, releases the handle and frees the number, even when the write fails.
// A spooled file is committed under its resolved name; it is abandoned instead when a write to
// it failed, or when `commit` is false.
void Close(Machine& m, ChannelTable::iterator it, bool commit) {
  Channel ch = std::move(it->second);
  m.channels.erase(it);
  if (ch.console) return;
  if (ch.spooled && (ch.failed || !commit)) {
    Release(m, ch);
    return;
  }
  try {
    Flush(m, ch);
  } catch (const RunTimeError&) {
    Release(m, ch);
    throw;
  }
  const FsResult closed =
      ch.spooled ? m.spool->commit(ch.resolvedName) : m.fileSystem.close(ch.handle);
  if (closed.condition != FsCondition::Ok) Fail(ch, closed.condition);
}

// Every channel is closed even when one fails; the first failure is raised afterwards.
void CloseEvery(Machine& m, bool commit) {
  std::exception_ptr first;
  while (!m.channels.empty()) {
    try {
      Close(m, m.channels.begin(), commit);
    } catch (const RunTimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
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
  ch.spooled = !console && m.spool != nullptr;
  if (ch.spooled)
    BeginSpooled(*m.spool);
  else if (!console)
    ch.handle = OpenFile(m.fileSystem, resolved);
  try {
    ch.resolvedName = std::move(resolved);
    // The console takes each text as it comes: only a file's bytes wait in the buffer.
    if (!console) {
      ch.capacity = kFileBufferSize;
      ch.buffer.reserve(ch.capacity);
    }
    // A spooled file is new: it has no old bytes to cut.
    ch.cutPending = !console && !ch.spooled;
    m.channels.emplace(number, std::move(ch));
  } catch (const std::bad_alloc&) {
    Release(m, ch);
    RaiseRunTimeError(ErrorNumber::OutOfMemory);
  }
}

void PrintToChannel(Machine& m, int number, std::initializer_list<std::string_view> items,
                    bool lineEnd) {
  const auto it = InRange(number) ? m.channels.find(number) : m.channels.end();
  if (it == m.channels.end()) RaiseRunTimeError(ErrorNumber::BadFileNameOrNumber);
  Channel& ch = it->second;
  if (ch.console) {
    for (const std::string_view item : items) ToConsole(m, item);
    if (lineEnd) m.writeConsole("\r\n");
    return;
  }
  for (const std::string_view item : items)
    for (const char c : item) Add(m, ch, c);
  if (lineEnd) {
    Add(m, ch, '\r');
    Add(m, ch, '\n');
  }
}

void CloseChannels(Machine& m, std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    CloseAllChannels(m);
    return;
  }
  for (const int number : numbers) {
    const auto it = m.channels.find(number);
    if (it != m.channels.end()) Close(m, it, true);
  }
}

void CloseAllChannels(Machine& m) {
  CloseEvery(m, true);
}

void AbandonChannels(Machine& m) {
  CloseEvery(m, false);
}

}  // namespace zarn
