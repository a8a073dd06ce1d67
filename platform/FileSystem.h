#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Why the file system refused or failed an operation, translated once from errno where the
// call is made. The channel layer maps each condition to its run-time error.
enum class FsCondition : std::uint8_t {
  Ok,
  NotFound,        // the file does not exist
  PathNotFound,    // a directory of the path does not exist
  AccessDenied,    // read-only file, a directory of that name, no permission
  LockConflict,    // a sharing or lock conflict with another process
  NoRoomForEntry,  // the directory cannot take a new entry
  NoFreeHandle,    // no free descriptor
  ReadOnlyMedium,  // a read-only file system (write-protected medium)
  MediumFull,      // no space left, or the file-size limit reached
  NotReady,        // the device is not ready
  IoError,         // a general I/O error
  NoSuchUnit,      // a device node whose unit is not there
  Other,
};

struct FsResult {
  FsCondition condition = FsCondition::Ok;
  std::size_t count = 0;  // bytes taken, for write
};

// The POSIX calls behind a file channel. An interface so that conditions the test machine
// cannot make can still be shown.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  using Handle = int;
  virtual FsResult openForWrite(const std::string& path, Handle& handle) = 0;  // no truncation
  virtual FsResult create(const std::string& path) = 0;  // an empty ordinary file, closed again
  virtual bool isCharacterDevice(Handle handle) = 0;
  virtual FsResult truncateToZero(Handle handle) = 0;
  // Offers all the bytes; a count below their size with no condition means the medium took
  // no more.
  virtual FsResult write(Handle handle, std::string_view bytes) = 0;
  virtual FsResult close(Handle handle) = 0;
  // Empty when the current directory cannot be obtained.
  virtual std::string currentDirectory() = 0;
};

// The real one. Ignores SIGXFSZ for the process, so that a write beyond the file-size limit
// is reported as a full medium instead of killing the program.
FileSystem& PosixFileSystem();
