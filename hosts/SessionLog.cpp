#include "hosts/SessionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zarn {

namespace {

constexpr const char* kNotAFile = "not a regular file";

}  // namespace

SessionLog::~SessionLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SessionLog::open(const std::string& path) {
  // Non-blocking so that a FIFO cannot hang the open. A FIFO without a reader and a socket
  // refuse the open with ENXIO; they are no file, like anything else refused below.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ENXIO ? kNotAFile : std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotAFile;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  prefix_ = " zarnapp[" + std::to_string(::getpid()) + "]: ";
  return {};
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
    for (const char c : line) {
      const auto byte = static_cast<std::uint8_t>(c);
      lines += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    lines += '\n';
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
  }
  // One write: with O_APPEND the file takes it whole at its end.
  while (::write(fd_, lines.data(), lines.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace zarn
