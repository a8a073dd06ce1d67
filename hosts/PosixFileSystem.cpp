#include "hosts/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace zarn {

FsCondition FsConditionOf(int error, FsCall call) {
  switch (error) {
    case ENOENT:
      return call == FsCall::Create ? FsCondition::PathNotFound : FsCondition::NotFound;
    case ENOTDIR:
      return FsCondition::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:   // the name is a symbolic link
    case EEXIST:  // something took the name before the create
      return FsCondition::AccessDenied;
    case ETXTBSY:
    case EAGAIN:
      return FsCondition::LockConflict;
    case ENOSPC:
    case EDQUOT:
      return call == FsCall::Create ? FsCondition::NoRoomForEntry : FsCondition::MediumFull;
    case EFBIG:
      return FsCondition::MediumFull;
    case EMFILE:
    case ENFILE:
      return FsCondition::NoFreeHandle;
    case EROFS:
      return FsCondition::ReadOnlyMedium;
    case EBUSY:
      return FsCondition::NotReady;
    case EIO:
      return FsCondition::IoError;
    case ENXIO:
    case ENODEV:
      // At open: a FIFO without a reader, a socket or a device node, none of them a file.
      return call == FsCall::Write ? FsCondition::NoSuchUnit : FsCondition::AccessDenied;
    default:
      return FsCondition::Other;
  }
}

namespace {

// A call repeated while a signal interrupts it.
template <typename F>
auto Retry(F call) {
  auto r = call();
  while (r < 0 && errno == EINTR) r = call();
  return r;
}

class Posix final : public FileSystem {
 public:
  FsResult openForWrite(const std::string& name, Handle& handle) override {
    // Never through a symbolic link. Non-blocking only for the open itself, so that a FIFO
    // without a reader is refused instead of hanging the program.
    const int fd = Retry([&] {
      return ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) return {FsConditionOf(errno, FsCall::Open)};
    // Judged on the object opened, so nothing can be swapped in after the check: writing
    // through a second link or into a device would hand the answers to whatever it is.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      ::close(fd);
      return {FsCondition::AccessDenied};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      const int error = errno;
      ::close(fd);
      return {FsConditionOf(error, FsCall::Open)};
    }
    handle = fd;
    return {};
  }

  FsResult create(const std::string& name, FileId& created) override {
    const int fd = Retry([&] {
      return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0666);
    });
    if (fd < 0) return {FsConditionOf(errno, FsCall::Create)};
    struct stat st {};
    created = ::fstat(fd, &st) == 0 ? FileId{st.st_dev, st.st_ino} : FileId{};
    ::close(fd);
    return {};
  }

  void removeCreated(const std::string& name, const FileId& created) override {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && st.st_dev == created.device &&
        st.st_ino == created.inode)
      ::unlink(name.c_str());
  }

  FsResult truncateToZero(Handle handle) override {
    if (Retry([&] { return ::ftruncate(handle, 0); }) < 0)
      return {FsConditionOf(errno, FsCall::Write)};
    return {};
  }

  FsResult write(Handle handle, std::string_view bytes) override {
    FsResult result;
    while (result.count < bytes.size()) {
      const ssize_t n = Retry([&] {
        return ::write(handle, bytes.data() + result.count, bytes.size() - result.count);
      });
      if (n < 0) {
        result.condition = FsConditionOf(errno, FsCall::Write);
        break;
      }
      if (n == 0) break;
      result.count += static_cast<std::size_t>(n);
    }
    return result;
  }

  FsResult close(Handle handle) override {
    // The descriptor is released even when close reports an error; never retried.
    if (::close(handle) < 0 && errno != EINTR) return {FsConditionOf(errno, FsCall::Write)};
    return {};
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix fs;
  return fs;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string AbsolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::string cwd(PATH_MAX, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  std::string_view rest = path;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return rest.empty() || rest == "." ? cwd : JoinPath(cwd, rest);
}

}  // namespace zarn
