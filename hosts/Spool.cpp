#include "hosts/Spool.h"
#include "hosts/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace zarn {

namespace {

constexpr unsigned kAttempts = 999;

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

}  // namespace

std::string SpoolFileName(const SpoolName& name, unsigned attempt) {
  std::string out = CompactUtcText(name.time) + "-n" + std::to_string(name.node);
  if (attempt > 0) {
    char counter[8];
    std::snprintf(counter, sizeof counter, ".%03u", attempt + 1);
    out += counter;
  }
  out += '-';
  for (const char c : name.application) out += c == '/' || c == '\0' ? '_' : c;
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
  const std::string stem = ".zarnapp-" + std::to_string(::getpid()) + "-";
  for (unsigned n = 0; n < kAttempts; ++n) {
    const std::string name = stem + std::to_string(n) + ".tmp";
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

FsResult SpoolFile::commit(const SpoolName& name, std::string& finalName) {
  return settle([&](unsigned attempt) { return SpoolFileName(name, attempt); }, kAttempts,
                finalName);
}

FsResult SpoolFile::commitAs(const std::string& name) {
  std::string placed;
  return settle([&](unsigned) { return name; }, 1, placed);
}

FsResult SpoolFile::settle(const std::function<std::string(unsigned)>& nameOf, unsigned attempts,
                           std::string& finalName) {
  if (fd_ < 0) return {FsCondition::Other};
  const auto fail = [this](FsCondition condition) {
    abandon();
    return FsResult{condition};
  };
  if (const FsCondition synced = Sync(fd_); synced != FsCondition::Ok) return fail(synced);
  const FsResult closed = PosixFileSystem().close(std::exchange(fd_, -1));
  if (closed.condition != FsCondition::Ok) return fail(closed.condition);

  // A link never replaces a name that is there, whatever is under it.
  std::string name;
  for (unsigned attempt = 0; attempt < attempts && name.empty(); ++attempt) {
    std::string candidate = nameOf(attempt);
    if (::linkat(directory_, temporary_.c_str(), directory_, candidate.c_str(), 0) == 0)
      name = std::move(candidate);
    else if (errno != EEXIST)
      return fail(FsConditionOf(errno, FsCall::Create));
  }
  if (name.empty()) return fail(FsCondition::AccessDenied);
  // From here the file is under its final name, which goes again if the rest fails.
  const auto unplace = [&](FsCondition condition) {
    RemoveIfOurs(directory_, name, id_);
    return fail(condition);
  };
  if (::unlinkat(directory_, temporary_.c_str(), 0) != 0)
    return unplace(FsConditionOf(errno, FsCall::Create));
  temporary_.clear();
  if (const FsCondition synced = Sync(directory_); synced != FsCondition::Ok)
    return unplace(synced);
  finalName = std::move(name);
  abandon();  // nothing is left to remove: this closes the directory
  return {};
}

void SpoolFile::abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) RemoveIfOurs(directory_, temporary_, id_);
  temporary_.clear();
  if (directory_ >= 0) ::close(std::exchange(directory_, -1));
}

}  // namespace zarn
