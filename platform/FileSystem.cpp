#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

namespace {

// The calls whose errno means different things.
enum class Call : std::uint8_t { Open, Create, Write };

FsCondition Translate(int error, Call call) {
  switch (error) {
    case ENOENT:
      return call == Call::Create ? FsCondition::PathNotFound : FsCondition::NotFound;
    case ENOTDIR:
      return FsCondition::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FsCondition::AccessDenied;
    case ETXTBSY:
    case EAGAIN:
      return FsCondition::LockConflict;
    case ENOSPC:
    case EDQUOT:
      return call == Call::Create ? FsCondition::NoRoomForEntry : FsCondition::MediumFull;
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
      return FsCondition::NoSuchUnit;
    default:
      return FsCondition::Other;
  }
}

// A call repeated while a signal interrupts it.
template <typename F>
auto Retry(F call) {
  auto r = call();
  while (r < 0 && errno == EINTR) r = call();
  return r;
}

class Posix final : public FileSystem {
 public:
  Posix() { std::signal(SIGXFSZ, SIG_IGN); }

  FsResult openForWrite(const std::string& path, Handle& handle) override {
    // Non-blocking only for the open itself, so a FIFO without a reader is refused instead
    // of hanging the program.
    const int fd =
        Retry([&] { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return {Translate(errno, Call::Open)};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      const int error = errno;
      ::close(fd);
      return {Translate(error, Call::Open)};
    }
    handle = fd;
    return {};
  }

  FsResult create(const std::string& path) override {
    const int fd = Retry([&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    });
    if (fd < 0) return {Translate(errno, Call::Create)};
    ::close(fd);
    return {};
  }

  bool isCharacterDevice(Handle handle) override {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
  }

  FsResult truncateToZero(Handle handle) override {
    if (Retry([&] { return ::ftruncate(handle, 0); }) < 0) return {Translate(errno, Call::Write)};
    return {};
  }

  FsResult write(Handle handle, std::string_view bytes) override {
    FsResult result;
    while (result.count < bytes.size()) {
      const ssize_t n = Retry([&] {
        return ::write(handle, bytes.data() + result.count, bytes.size() - result.count);
      });
      if (n < 0) {
        result.condition = Translate(errno, Call::Write);
        break;
      }
      if (n == 0) break;
      result.count += static_cast<std::size_t>(n);
    }
    return result;
  }

  FsResult close(Handle handle) override {
    // The descriptor is released even when close reports an error; never retried.
    if (::close(handle) < 0 && errno != EINTR) return {Translate(errno, Call::Write)};
    return {};
  }

  std::string currentDirectory() override {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return {};
      buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix fs;
  return fs;
}
