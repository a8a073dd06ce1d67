#include "hosts/SessionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Utf8.h"

namespace zarn {

namespace {

constexpr const char* kNotAFile = "not a regular file";
constexpr const char* kSymbolicLink = "a symbolic link";

// `line` as the log shows it: valid UTF-8 without control characters. A C0 or C1 control, DEL
// and every byte that is not part of a valid sequence become "?", so a line read on a terminal
// (`tail -f`) cannot steer it.
void AppendShown(std::string& out, std::string_view line) {
  while (!line.empty()) {
    const Utf8::Step step = Utf8::Decode(line);
    if (step.kind != Utf8::Step::Kind::Char) {
      // Only the first byte goes: the next may begin a valid character.
      out += '?';
      line.remove_prefix(1);
      continue;
    }
    const char32_t c = step.codePoint;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);  // C0, DEL, C1
    out += control ? std::string_view("?") : line.substr(0, step.length);
    line.remove_prefix(step.length);
  }
}

}  // namespace

SessionLog::~SessionLog() {
  if (fd_ >= 0) ::close(fd_);
}

Check SessionLog::open(const std::string& path) {
  // Non-blocking so that a FIFO cannot hang the open. A FIFO without a reader and a socket
  // refuse the open with ENXIO; they are no file, like anything else refused below. A link
  // at the name is never followed (ELOOP), so a dangling one cannot create its target.
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == ELOOP) return Refusal{kSymbolicLink};
  if (fd < 0) return Refusal{errno == ENXIO ? kNotAFile : std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refusal{kNotAFile};
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  prefix_ = " zarnapp[" + std::to_string(::getpid()) + "]: ";
  return std::nullopt;
}

void SessionLog::write(UtcSeconds time, std::string_view text) {
  if (fd_ < 0) return;
  const std::string stamp = IsoUtcText(time) + prefix_;
  std::string lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines += stamp;
    AppendShown(lines, line);
    lines += '\n';
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
  }
  // One write: with O_APPEND the file takes it whole at its end.
  while (::write(fd_, lines.data(), lines.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace zarn
