#include "application/DropFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "application/SessionRecord.h"
#include "core/Utf8.h"

namespace zarn {

namespace {

constexpr long long kMinutesInADay = 24 * 60;
constexpr long long kSecondsInADay = kMinutesInADay * 60;
// The rates a real serial line is paced at; a board writes others (115200, 0) for a telnet
// caller or a local one.
constexpr long long kLowestLineRate = 300;
constexpr long long kHighestLineRate = 57'600;

std::string_view Trimmed(std::string_view s) {
  constexpr std::string_view kBlanks = " \t";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == s.npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The lines, each without its CR LF or LF and the blanks around it. A last line without a line
// end counts; the empty piece after a final line end does not.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(Trimmed(line));
    bytes.remove_prefix(end == bytes.npos ? bytes.size() : end + 1);
  }
  return lines;
}

// A decimal integer with an optional sign. Values beyond the range saturate, so that a board's
// "forever" of many digits is still a large number.
std::optional<long long> Number(std::string_view s) {
  constexpr long long kCeiling = 1'000'000'000'000;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(kCeiling, value * 10 + (c - '0'));
  }
  return negative ? -value : value;
}

// A text as the board wrote it: UTF-8 when it is that, else CP437, whose 0xFF is a blank.
std::string AsWritten(std::string_view text) {
  if (Utf8::IsValid(text)) return std::string(text);
  return std::string(Trimmed(Cp437ToUtf8(text)));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// Reads the fields of one format, line by line, and keeps the first fault.
class Fields {
 public:
  Fields(std::string_view format, std::vector<std::string_view> lines)
      : format_(format), lines_(std::move(lines)) {}

  // The line as it is; empty for a line the file does not have.
  std::string_view raw(std::size_t line) const {
    return line <= lines_.size() ? lines_[line - 1] : std::string_view();
  }

  // The line as a text of the board's (a name), in UTF-8.
  std::string text(std::size_t line) const { return AsWritten(raw(line)); }

  // A number from `low` to `high`.
  std::optional<long long> number(std::size_t line, const char* what, long long low,
                                  long long high) {
    const auto value = Number(raw(line));
    if (!value) return fail(line, what, "is not a number");
    if (*value < low || *value > high) return fail(line, what, "is out of range");
    return value;
  }

  // Minutes left, or none for no limit. A count below 0 or beyond a day is no limit.
  std::optional<int> minutes(std::size_t line) { return left(line, "minutes left", 60); }

  // Seconds left as minutes left, whole minutes: under a minute is 0.
  std::optional<int> seconds(std::size_t line) { return left(line, "seconds left", 1); }

  std::nullopt_t fail(std::size_t line, const char* what, const char* fault) {
    if (error_.empty())
      error_ = format_ + " line " + std::to_string(line) + " (" + what + ") " + fault;
    return std::nullopt;
  }

  const std::string& error() const { return error_; }

 private:
  // A count of `unit` seconds each, as whole minutes; a fraction after a point is not counted.
  std::optional<int> left(std::size_t line, const char* what, long long unit) {
    std::string_view text = raw(line);
    if (const auto point = text.find('.');
        point != text.npos && point > 0 &&
        text.find_first_not_of("0123456789", point + 1) == text.npos)
      text = text.substr(0, point);
    const auto value = Number(text);
    if (!value) return fail(line, what, "is not a number");
    if (*value < 0 || *value > kSecondsInADay / unit) return std::nullopt;
    return static_cast<int>(*value * unit / 60);
  }

  std::string format_;
  std::vector<std::string_view> lines_;
  std::string error_;
};

// A rate that paces a real serial line, or none.
std::optional<long> LineRate(std::string_view text) {
  const auto rate = Number(text);
  if (!rate || *rate < kLowestLineRate || *rate > kHighestLineRate) return std::nullopt;
  return static_cast<long>(*rate);
}

// "COM1", "COM1:", "COM0:STDIO" and the like: the port DOOR.SYS begins with (DORINFOx.DEF has
// it on line 4): its number, and what follows its colon, if it has one.
struct Port {
  long long number = 0;
  bool colon = false;
  std::string_view rest;
};

std::optional<Port> PortOf(std::string_view text) {
  if (!StartsWithIgnoringCase(text, "COM")) return std::nullopt;
  text.remove_prefix(3);
  const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  if (digits == 0 || (digits < text.size() && text[digits] != ':')) return std::nullopt;
  Port port;
  port.number = *Number(text.substr(0, digits));
  port.colon = digits < text.size();
  if (port.colon) port.rest = text.substr(digits + 1);
  return port;
}

// DOOR32.SYS: its comm type on line 1.
bool IsDoor32(std::string_view first) {
  return Number(first).has_value();
}

// The DOOR32.SYS emulation's words, as boards write them instead of the number.
struct EmulationWord {
  const char* word;
  DropFile::Emulation emulation;
};
constexpr EmulationWord kEmulationWords[] = {
    {"ASCII", DropFile::Emulation::Ascii},
    {"ANSI", DropFile::Emulation::Ansi},
    {"AVATAR", DropFile::Emulation::Avatar},
    {"RIP", DropFile::Emulation::Rip},
};

void ReadDoor32(Fields& f, DropFile& d) {
  if (const auto comm = f.number(1, "comm type: 0 local, 1 serial, 2 telnet", 0, 2))
    d.comm = static_cast<DropFile::Comm>(*comm);
  // Only a telnet caller's connection is a handle; the others are this process's own. A board
  // that has no socket to give writes 0 or less (-1), kept for the door to tell apart.
  if (d.comm == DropFile::Comm::Telnet) {
    if (const auto handle = f.number(2, "socket handle", INT_MIN, INT_MAX))
      d.commHandle = static_cast<int>(*handle);
  }
  if (d.comm == DropFile::Comm::Serial) d.lineRate = LineRate(f.raw(3));
  d.bbsName = f.text(4);
  if (const auto record = f.number(5, "user record number", 0, LONG_MAX)) d.userRecord = *record;
  d.realName = f.text(6);
  d.userHandle = f.text(7);
  d.minutesLeft = f.minutes(9);
  const std::string_view emulation = f.raw(10);
  const auto word = std::find_if(
      std::begin(kEmulationWords), std::end(kEmulationWords),
      [emulation](const EmulationWord& w) { return EqualsIgnoringCase(emulation, w.word); });
  if (word != std::end(kEmulationWords))
    d.emulation = word->emulation;
  else if (!Number(emulation))
    f.fail(10, "emulation: 0 to 4, ANSI, ASCII, AVATAR or RIP", "is none of them");
  else if (const auto number = f.number(10, "emulation: 0 to 4", 0, 4))
    d.emulation = static_cast<DropFile::Emulation>(*number);
  if (const auto node = f.number(11, "node", 0, INT_MAX)) d.node = static_cast<int>(*node);
}

// DOOR.SYS: its port on line 1.
bool IsDoorSys(std::string_view first) {
  return PortOf(first).has_value();
}

// Line 1: COMn or COMn: (COM0 a local caller), COMn:STDIO (the caller on standard input and
// output), COM0:SOCKETn (a telnet caller on socket n), or COMn:rate. Only a port from COM1:
// is a real serial line with a rate, on line 2.
void ReadDoorSysPort(Fields& f, DropFile& d) {
  const Port port = *PortOf(f.raw(1));
  d.comm = port.number == 0 ? DropFile::Comm::Local : DropFile::Comm::Serial;
  if (StartsWithIgnoringCase(port.rest, "SOCKET")) {
    d.comm = DropFile::Comm::Telnet;
    if (const auto handle = Number(port.rest.substr(6));
        handle && *handle >= 0 && *handle <= INT_MAX)
      d.commHandle = static_cast<int>(*handle);
    else
      f.fail(1, "socket handle of COMn:SOCKETn", "is out of range");
  } else if (EqualsIgnoringCase(port.rest, "STDIO")) {
    return;
  } else if (!port.rest.empty() && !Number(port.rest)) {
    f.fail(1, "port: COMn:, COMn:STDIO, COMn:SOCKETn or COMn:rate", "is none of them");
  } else if (port.colon && port.number >= 1) {
    d.lineRate = LineRate(f.raw(2));
  }
}

void ReadDoorSys(Fields& f, DropFile& d) {
  ReadDoorSysPort(f, d);
  if (const auto node = f.number(4, "node", 0, INT_MAX)) d.node = static_cast<int>(*node);
  d.realName = f.text(10);
  d.minutesLeft = f.minutes(19);
  const std::string_view graphics = f.raw(20);
  if (EqualsIgnoringCase(graphics, "GR"))
    d.emulation = DropFile::Emulation::Ansi;
  else if (EqualsIgnoringCase(graphics, "NG") || EqualsIgnoringCase(graphics, "7E"))
    d.emulation = DropFile::Emulation::Ascii;
  else if (EqualsIgnoringCase(graphics, "RIP"))
    d.emulation = DropFile::Emulation::Rip;
  else
    f.fail(20, "graphics mode: GR, NG, 7E or RIP", "is none of them");
  if (const auto record = f.number(26, "user record number", 0, LONG_MAX)) d.userRecord = *record;
  d.userHandle = f.text(36);  // the short form ends before it
}

// DORINFOx.DEF: the caller's first and last names on lines 7 and 8, no handle, no record.
void ReadDorinfo(Fields& f, DropFile& d) {
  d.bbsName = f.text(1);
  if (const auto port = PortOf(f.raw(4)); port && port->rest.empty())
    d.comm = port->number == 0 ? DropFile::Comm::Local : DropFile::Comm::Serial;
  else
    f.fail(4, "port: COM0 local, COM1 and up serial", "is none of them");
  const std::string name = std::string(f.raw(7)) + " " + std::string(f.raw(8));
  d.realName = AsWritten(Trimmed(name));  // either may be blank
  // 0 plain text; ANSI is 1 on most boards, 2 on some.
  if (const auto graphics = f.number(10, "graphics: 0, 1 or 2", 0, 2))
    d.emulation = *graphics == 0 ? DropFile::Emulation::Ascii : DropFile::Emulation::Ansi;
  d.minutesLeft = f.minutes(12);
}

// CHAIN.TXT: WWIV's, its time left in seconds.
void ReadChain(Fields& f, DropFile& d) {
  if (const auto record = f.number(1, "user number", 0, LONG_MAX)) d.userRecord = *record;
  d.userHandle = f.text(2);
  d.realName = f.text(3);
  if (const auto ansi = f.number(14, "ANSI: 1 or 0", 0, 1))
    d.emulation = *ansi == 1 ? DropFile::Emulation::Ansi : DropFile::Emulation::Ascii;
  d.minutesLeft = f.seconds(16);
  if (const auto port = f.number(22, "COM port", 0, INT_MAX))
    d.comm = *port == 0 ? DropFile::Comm::Local : DropFile::Comm::Serial;
  d.bbsName = f.text(23);
}

// DORINFO1.DEF to DORINFO9.DEF, DORINFOA.DEF for node 10 and on to Z, and DORINFO.DEF, which
// gives no node.
bool IsDorinfoName(std::string_view name, std::optional<int>& node) {
  if (EqualsIgnoringCase(name, "DORINFO.DEF")) return true;
  if (name.size() != 12 || !StartsWithIgnoringCase(name, "DORINFO") ||
      !EqualsIgnoringCase(name.substr(8), ".DEF"))
    return false;
  const char x = static_cast<char>(std::toupper(static_cast<unsigned char>(name[7])));
  if (x >= '1' && x <= '9')
    node = x - '0';
  else if (x >= 'A' && x <= 'Z')
    node = x - 'A' + 10;
  else
    return false;
  return true;
}

// A drop-file format: its name, whether a file's name is one of its (and the node that name
// gives), how its first line tells it apart from the other formats that can be told by it (no
// two take the same first line; none: told by its name alone), what that line holds in words,
// the lines of its shortest form, and how its fields are read (a fault through Fields::fail).
struct Format {
  const char* name;
  bool (*named)(std::string_view fileName, std::optional<int>& node);
  bool (*recognises)(std::string_view first);
  const char* firstLine;
  std::size_t lines;
  void (*read)(Fields& f, DropFile& d);
};

template <const char* kName>
bool Named(std::string_view fileName, std::optional<int>&) {
  return EqualsIgnoringCase(fileName, kName);
}

constexpr char kDoor32[] = "DOOR32.SYS";
constexpr char kDoorSys[] = "DOOR.SYS";
constexpr char kChain[] = "CHAIN.TXT";

// In the order a node directory is searched in.
constexpr Format kFormats[] = {
    {kDoor32, Named<kDoor32>, IsDoor32, "a comm type on line 1", 11, ReadDoor32},
    {kDoorSys, Named<kDoorSys>, IsDoorSys, "a port such as COM1: on line 1", 31, ReadDoorSys},
    {"DORINFOx.DEF", IsDorinfoName, nullptr, nullptr, 13, ReadDorinfo},
    {kChain, Named<kChain>, nullptr, nullptr, 31, ReadChain},
};

Refusable<DropFile> Read(const Format& format, std::vector<std::string_view> lines,
                         std::optional<int> node) {
  if (lines.size() < format.lines)
    return Refusal{std::string(format.name) + " too short: " + std::to_string(lines.size()) +
                   " of its " + std::to_string(format.lines) + " lines"};
  Fields f(format.name, std::move(lines));
  DropFile d;
  d.node = node.value_or(0);  // for a format that names none
  format.read(f, d);
  if (!f.error().empty()) return Refusal{f.error()};
  if (d.userHandle.empty()) d.userHandle = d.realName;
  return d;
}

// What a file that is no format says: "neither A (...) nor B (...)", of the formats told by
// their first line.
std::string NoFormat() {
  std::string text;
  for (const Format& format : kFormats) {
    if (format.recognises == nullptr) continue;
    text += text.empty() ? "neither " : " nor ";
    text += std::string(format.name) + " (" + format.firstLine + ")";
  }
  return text;
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Without O_NONBLOCK the open of a FIFO waits for a writer that may never come; what is not a
// regular file is refused once it is open. `at` is a directory's descriptor, or AT_FDCWD.
Descriptor OpenForReading(int at, const std::string& path) {
  return Descriptor(::openat(at, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

// The most entries of a directory looked at for a drop file's name.
constexpr std::size_t kEntryLimit = 10'000;

// The names in the directory open at `dir`, sorted; none when it cannot be read.
std::vector<std::string> Entries(int dir) {
  std::vector<std::string> names;
  const int own = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return names;
  DIR* const listing = ::fdopendir(own);
  if (listing == nullptr) {
    ::close(own);
    return names;
  }
  ::rewinddir(listing);
  while (names.size() < kEntryLimit) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// A drop file found: open, and its name.
struct Found {
  Descriptor file{-1};
  std::string name;
};

// The first of the formats' names in the node directory open at `dir`, in kFormats' order;
// among DORINFOx.DEF names, the lowest node first.
std::optional<std::string> DropFileIn(int dir) {
  const std::vector<std::string> names = Entries(dir);
  std::optional<std::tuple<std::size_t, int, std::string>> best;
  for (const std::string& name : names) {
    for (std::size_t row = 0; row < std::size(kFormats); ++row) {
      std::optional<int> node;
      if (!kFormats[row].named(name, node)) continue;
      auto candidate = std::make_tuple(row, node.value_or(INT_MAX), name);
      if (!best || candidate < *best) best = std::move(candidate);
    }
  }
  if (!best) return std::nullopt;
  return std::get<std::string>(*best);
}

// Opens `path`: a name that does not exist is looked for in its directory in any case, the
// first in byte order when more than one matches; a directory is searched for a drop file.
// Refused when none is found or it cannot be opened.
Refusable<Found> Open(const std::string& path) {
  const std::size_t slash = path.rfind('/') + 1;  // 0 without one
  Found found{OpenForReading(AT_FDCWD, path), path.substr(slash)};
  int error = found.file.get() < 0 ? errno : 0;
  if (error == ENOENT) {
    const std::string directory = slash == 0 ? "." : path.substr(0, slash);
    const Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name :
         dir.get() >= 0 ? Entries(dir.get()) : std::vector<std::string>{}) {
      if (!EqualsIgnoringCase(name, found.name)) continue;
      found = {OpenForReading(dir.get(), name), name};
      error = found.file.get() < 0 ? errno : 0;
      break;
    }
  }
  if (error != 0) return Refusal{std::string("cannot be opened: ") + std::strerror(error)};
  struct stat status {};
  if (::fstat(found.file.get(), &status) != 0)
    return Refusal{std::string("cannot be read: ") + std::strerror(errno)};
  if (!S_ISDIR(status.st_mode)) return found;
  const std::optional<std::string> name = DropFileIn(found.file.get());
  if (!name) return Refusal{"a directory with no drop file in it"};
  Descriptor file = OpenForReading(found.file.get(), *name);
  if (file.get() < 0) return Refusal{std::string("cannot be opened: ") + std::strerror(errno)};
  return Found{std::move(file), *name};
}

// Up to `limit` bytes of the file, or the errno of a failed read.
std::variant<std::string, int> ReadUpTo(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t n = 0;
  while (n < limit) {
    const ssize_t got = ::read(fd, bytes.data() + n, limit - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  bytes.resize(n);
  return bytes;
}

}  // namespace

Refusable<DropFile> ParseDropFile(std::string_view bytes, const DropFileSource& source) {
  std::vector<std::string_view> lines = Lines(bytes);
  if (lines.empty()) return Refusal{"the drop file is empty"};
  for (const Format& format : kFormats) {
    std::optional<int> node;
    if (format.recognises == nullptr && format.named(source.name, node))
      return Read(format, std::move(lines), node ? node : source.environmentNode);
  }
  for (const Format& format : kFormats)
    if (format.recognises != nullptr && format.recognises(lines[0]))
      return Read(format, std::move(lines), source.environmentNode);
  return Refusal{NoFormat()};
}

std::optional<int> EnvironmentNode(const char* sbbsnnum, const char* task) {
  for (const char* value : {sbbsnnum, task}) {
    if (value == nullptr) continue;
    if (const auto node = Number(Trimmed(value)); node && *node >= 0 && *node <= INT_MAX)
      return static_cast<int>(*node);
  }
  return std::nullopt;
}

Refusable<DropFile> ReadDropFile(const std::string& path, std::optional<int> environmentNode) {
  Refusable<Found> opened = Open(path);
  if (const Refusal* refused = RefusalOf(opened)) return *refused;
  const Found& found = std::get<Found>(opened);
  struct stat status {};
  if (::fstat(found.file.get(), &status) != 0)
    return Refusal{std::string("cannot be read: ") + std::strerror(errno)};
  if (!S_ISREG(status.st_mode)) return Refusal{"not a regular file"};
  const auto read = ReadUpTo(found.file.get(), kDropFileLimit + 1);
  if (const int* failed = std::get_if<int>(&read))
    return Refusal{std::string("cannot be read: ") + std::strerror(*failed)};
  const std::string& bytes = std::get<std::string>(read);
  if (bytes.size() > kDropFileLimit) return Refusal{"larger than 64 KiB: not a drop file"};
  return ParseDropFile(bytes, {found.name, environmentNode});
}

}  // namespace zarn
