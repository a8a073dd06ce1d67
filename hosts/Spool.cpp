#include "hosts/Spool.h"
#include "hosts/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/Cp437.h"
#include "core/Utf8.h"

namespace zarn {

namespace {

constexpr unsigned kTemporaryAttempts = 999;
constexpr std::string_view kTemporaryPrefix = ".zarnapp-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool Ours(int directory, const std::string& name, const FileSystem::FileId& id) {
  struct stat st {};
  return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == id.device && st.st_ino == id.inode;
}

// Removes the name while it is still the file this spool wrote; anything else stays.
void RemoveIfOurs(int directory, const std::string& name, const FileSystem::FileId& id) {
  if (Ours(directory, name, id)) ::unlinkat(directory, name.c_str(), 0);
}

// Flushes to the medium. A file system that cannot (EINVAL) has nothing more to wait for.
FsCondition Sync(int fd) {
  int r = ::fsync(fd);
  while (r < 0 && errno == EINTR) r = ::fsync(fd);
  return r == 0 || errno == EINVAL ? FsCondition::Ok : FsConditionOf(errno, FsCall::Write);
}

// Decimal digits without a leading zero (but "0" itself), at most `limit`, taken off the front
// of `text`.
std::optional<long long> TakeNumber(std::string_view& text, long long limit) {
  std::size_t n = 0;
  long long value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + (text[n] - '0');
    if (value > limit) return std::nullopt;
    ++n;
  }
  if (n == 0 || (n > 1 && text[0] == '0')) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// The process whose temporary file `name` is, when it is the name of one.
std::optional<pid_t> TemporaryOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return {};
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const auto pid = TakeNumber(name, INT_MAX);
  if (!pid || *pid == 0 || !name.starts_with('-')) return {};
  name.remove_prefix(1);
  if (!TakeNumber(name, kTemporaryAttempts) || !name.empty()) return {};
  return static_cast<pid_t>(*pid);
}

bool Gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string SpoolFileName(const SpoolName& name, unsigned attempt) {
  std::string out = CompactUtcText(name.time) + "-n" + std::to_string(name.node);
  if (attempt > 0) {
    char counter[8];
    std::snprintf(counter, sizeof counter, ".%03u", attempt + 1);
    out += counter;
  }
  out += '-';
  std::string_view rest = name.application;
  while (!rest.empty()) {
    const Utf8::Step step = Utf8::Decode(rest);
    if (step.kind == Utf8::Step::Kind::Char && step.codePoint >= 0x80 &&
        Cp437::fromUnicode(step.codePoint)) {
      out += rest.substr(0, step.length);
      rest.remove_prefix(step.length);
      continue;
    }
    const char c = rest.front();
    out +=
        c == '/' || c == '\0' ? std::string_view("_") : Cp437::utf8(static_cast<std::uint8_t>(c));
    rest.remove_prefix(1);
  }
  return out;
}

SpoolFile::~SpoolFile() {
  abandon();
}

SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      temporary_(std::move(other.temporary_)),
      id_(other.id_) {
  other.temporary_.clear();
}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept {
  if (this != &other) {
    abandon();
    directory_ = std::exchange(other.directory_, -1);
    fd_ = std::exchange(other.fd_, -1);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
    id_ = other.id_;
  }
  return *this;
}

FsResult SpoolFile::begin(const std::string& directory) {
  abandon();
  directory_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Taken as a create: a directory that is not there is a path not found.
  if (directory_ < 0) return {FsConditionOf(errno, FsCall::Create)};
  const std::string stem = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-";
  for (unsigned n = 0; n < kTemporaryAttempts; ++n) {
    const std::string name = stem + std::to_string(n) + std::string(kTemporarySuffix);
    int fd = -1;
    do {
      fd = ::openat(directory_, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;  // a leftover, or not a file at all: not touched
    if (fd < 0) {
      const FsCondition condition = FsConditionOf(errno, FsCall::Create);
      abandon();
      return {condition};
    }
    fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      // Created by this open (O_EXCL): it is this spool's to remove.
      const FsCondition condition = FsConditionOf(errno, FsCall::Create);
      ::unlinkat(directory_, name.c_str(), 0);
      abandon();
      return {condition};
    }
    temporary_ = name;
    id_ = {st.st_dev, st.st_ino};
    return {};
  }
  abandon();
  return {FsCondition::NoRoomForEntry};
}

FsResult SpoolFile::write(std::string_view bytes) {
  if (fd_ < 0) return {FsCondition::Other};
  FsResult written = PosixFileSystem().write(fd_, bytes);
  if (written.condition == FsCondition::Ok && written.count < bytes.size())
    written.condition = FsCondition::MediumFull;
  if (written.condition != FsCondition::Ok) abandon();
  return written;
}

FsResult SpoolFile::seal() {
  if (fd_ < 0) return {FsCondition::Other};
  FsCondition condition = Sync(fd_);
  const FsResult closed = PosixFileSystem().close(std::exchange(fd_, -1));
  if (condition == FsCondition::Ok) condition = closed.condition;
  if (condition != FsCondition::Ok) abandon();
  return {condition};
}

bool SpoolFile::isFree(const std::string& name) const {
  struct stat st {};
  return directory_ >= 0 && ::fstatat(directory_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

FsResult SpoolFile::link(const std::string& name, bool& taken) {
  taken = false;
  // Sealed: the temporary name is there and its descriptor is closed.
  if (temporary_.empty() || fd_ >= 0) return {FsCondition::Other};
  // A link never replaces a name that is there, whatever is under it.
  if (::linkat(directory_, temporary_.c_str(), directory_, name.c_str(), 0) == 0) return {};
  taken = errno == EEXIST;
  return {FsConditionOf(errno, FsCall::Create)};
}

void SpoolFile::unlink(const std::string& name) {
  if (directory_ >= 0) RemoveIfOurs(directory_, name, id_);
}

FsResult SpoolFile::settle() {
  if (temporary_.empty() || fd_ >= 0) return {FsCondition::Other};
  if (::unlinkat(directory_, temporary_.c_str(), 0) != 0)
    return {FsConditionOf(errno, FsCall::Create)};
  temporary_.clear();
  return {Sync(directory_)};
}

void SpoolFile::abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) RemoveIfOurs(directory_, temporary_, id_);
  temporary_.clear();
  if (directory_ >= 0) ::close(std::exchange(directory_, -1));
}

std::size_t SweepTemporaries(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  const pid_t self = ::getpid();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const auto owner = TemporaryOwner(entry->d_name);
    if (!owner || *owner == self || !Gone(*owner)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::unlinkat(fd, entry->d_name, 0) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace zarn
