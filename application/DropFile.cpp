#include "application/DropFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <variant>
#include <vector>

namespace zarn {

namespace {

constexpr long long kMinutesInADay = 24 * 60;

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

// Reads the fields of one format, line by line, and keeps the first fault.
class Fields {
 public:
  Fields(std::string_view format, std::vector<std::string_view> lines)
      : format_(format), lines_(std::move(lines)) {}

  std::string text(std::size_t line) const { return std::string(lines_[line - 1]); }

  // A number from `low` to `high`.
  std::optional<long long> number(std::size_t line, const char* what, long long low,
                                  long long high) {
    const auto value = Number(lines_[line - 1]);
    if (!value) return fail(line, what, "is not a number");
    if (*value < low || *value > high) return fail(line, what, "is out of range");
    return value;
  }

  // Minutes left, or none for no limit.
  std::optional<int> minutes(std::size_t line) {
    const auto value = Number(lines_[line - 1]);
    if (!value) fail(line, "minutes left", "is not a number");
    if (!value || *value <= 0 || *value > kMinutesInADay) return std::nullopt;
    return static_cast<int>(*value);
  }

  std::nullopt_t fail(std::size_t line, const char* what, const char* fault) {
    if (error_.empty())
      error_ = format_ + " line " + std::to_string(line) + " (" + what + ") " + fault;
    return std::nullopt;
  }

  const std::string& error() const { return error_; }

 private:
  std::string format_;
  std::vector<std::string_view> lines_;
  std::string error_;
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// "COM1:" and the like: the port DOOR.SYS begins with. The number, when it is one.
std::optional<long long> DoorSysPort(std::string_view first) {
  if (first.size() < 5 || !EqualsIgnoringCase(first.substr(0, 3), "COM") || !first.ends_with(':'))
    return std::nullopt;
  const std::string_view digits = first.substr(3, first.size() - 4);
  if (digits.find_first_not_of("0123456789") != digits.npos) return std::nullopt;
  return Number(digits);
}

// DOOR32.SYS: its comm type on line 1.
bool IsDoor32(std::string_view first) {
  return Number(first).has_value();
}

void ReadDoor32(Fields& f, DropFile& d) {
  if (const auto comm = f.number(1, "comm type: 0 local, 1 serial, 2 telnet", 0, 2))
    d.comm = static_cast<DropFile::Comm>(*comm);
  // Only a telnet caller's connection is a handle; the others are this process's own. A board
  // that has no socket to give writes 0 or less (-1), kept for the door to tell apart.
  if (d.comm == DropFile::Comm::Telnet) {
    if (const auto handle = f.number(2, "socket handle", INT_MIN, INT_MAX))
      d.commHandle = static_cast<int>(*handle);
  }
  d.bbsName = f.text(4);
  if (const auto record = f.number(5, "user record number", 0, LONG_MAX)) d.userRecord = *record;
  d.realName = f.text(6);
  d.userHandle = f.text(7);
  d.minutesLeft = f.minutes(9);
  if (const auto emulation = f.number(10, "emulation: 0 to 4", 0, 4))
    d.emulation = static_cast<DropFile::Emulation>(*emulation);
  if (const auto node = f.number(11, "node", 0, INT_MAX)) d.node = static_cast<int>(*node);
}

// DOOR.SYS: its port on line 1.
bool IsDoorSys(std::string_view first) {
  return DoorSysPort(first).has_value();
}

void ReadDoorSys(Fields& f, DropFile& d) {
  d.comm = DoorSysPort(f.text(1)) == 0 ? DropFile::Comm::Local : DropFile::Comm::Serial;
  if (const auto node = f.number(4, "node", 0, INT_MAX)) d.node = static_cast<int>(*node);
  d.realName = f.text(10);
  d.minutesLeft = f.minutes(19);
  const std::string graphics = f.text(20);
  if (EqualsIgnoringCase(graphics, "GR"))
    d.emulation = DropFile::Emulation::Ansi;
  else if (EqualsIgnoringCase(graphics, "NG") || EqualsIgnoringCase(graphics, "7E"))
    d.emulation = DropFile::Emulation::Ascii;
  else if (EqualsIgnoringCase(graphics, "RIP"))
    d.emulation = DropFile::Emulation::Rip;
  else
    f.fail(20, "graphics mode: GR, NG, 7E or RIP", "is none of them");
  if (const auto record = f.number(26, "user record number", 0, LONG_MAX)) d.userRecord = *record;
  d.userHandle = f.text(36);
}

// A drop-file format: its name, how its first line tells it apart (no two formats take the
// same first line), what that line holds in words, the lines it has at least, and how its
// fields are read (a fault through Fields::fail).
struct Format {
  const char* name;
  bool (*recognises)(std::string_view first);
  const char* firstLine;
  std::size_t lines;
  void (*read)(Fields& f, DropFile& d);
};

constexpr Format kFormats[] = {
    {"DOOR32.SYS", IsDoor32, "a comm type on line 1", 11, ReadDoor32},
    {"DOOR.SYS", IsDoorSys, "a port such as COM1: on line 1", 52, ReadDoorSys},
};

Refusable<DropFile> Read(const Format& format, std::vector<std::string_view> lines) {
  if (lines.size() < format.lines)
    return Refusal{std::string(format.name) + " too short: " + std::to_string(lines.size()) +
                   " of its " + std::to_string(format.lines) + " lines"};
  Fields f(format.name, std::move(lines));
  DropFile d;
  format.read(f, d);
  if (!f.error().empty()) return Refusal{f.error()};
  return d;
}

// What a file that is no format says: "neither A (...) nor B (...)".
std::string NoFormat() {
  std::string text;
  for (const Format& format : kFormats) {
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
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Without O_NONBLOCK the open of a FIFO waits for a writer that may never come; what is not a
// regular file is refused once it is open.
Descriptor OpenForReading(const std::string& path) {
  return Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

std::string InCase(std::string name, int (*change)(int)) {
  for (char& c : name) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return name;
}

Descriptor OpenEitherCase(const std::string& path, int& error) {
  Descriptor file = OpenForReading(path);
  error = errno;
  if (file.get() >= 0 || error != ENOENT) return file;
  const std::size_t slash = path.rfind('/') + 1;  // 0 without one
  const std::string directory = path.substr(0, slash);
  const std::string name = path.substr(slash);
  for (const std::string& other : {InCase(name, std::tolower), InCase(name, std::toupper)}) {
    if (other == name) continue;
    if (Descriptor f = OpenForReading(directory + other); f.get() >= 0) return f;
  }
  return file;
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

Refusable<DropFile> ParseDropFile(std::string_view bytes) {
  std::vector<std::string_view> lines = Lines(bytes);
  if (lines.empty()) return Refusal{"the drop file is empty"};
  for (const Format& format : kFormats)
    if (format.recognises(lines[0])) return Read(format, std::move(lines));
  return Refusal{NoFormat()};
}

Refusable<DropFile> ReadDropFile(const std::string& path) {
  int error = 0;
  const Descriptor file = OpenEitherCase(path, error);
  if (file.get() < 0) return Refusal{std::string("cannot be opened: ") + std::strerror(error)};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0)
    return Refusal{std::string("cannot be read: ") + std::strerror(errno)};
  if (!S_ISREG(status.st_mode)) return Refusal{"not a regular file"};
  const auto read = ReadUpTo(file.get(), kDropFileLimit + 1);
  if (const int* failed = std::get_if<int>(&read))
    return Refusal{std::string("cannot be read: ") + std::strerror(*failed)};
  const std::string& bytes = std::get<std::string>(read);
  if (bytes.size() > kDropFileLimit) return Refusal{"larger than 64 KiB: not a drop file"};
  return ParseDropFile(bytes);
}

}  // namespace zarn
