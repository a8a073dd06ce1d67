#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarn {

// Why the file system refused or failed an operation, translated once from errno where the
// call is made. The channel layer maps each condition to its run-time error.
enum class FsCondition : std::uint8_t {
  Ok,
  NotFound,        // the file does not exist
  PathNotFound,    // a directory of the path does not exist
  AccessDenied,    // read-only file, no permission, or not a regular file of one link
  LockConflict,    // a sharing or lock conflict with another process
  NoRoomForEntry,  // the directory cannot take a new entry
  NoFreeHandle,    // no free descriptor
  ReadOnlyMedium,  // a read-only file system (write-protected medium)
  MediumFull,      // no space left, or the file-size limit reached
  NotReady,        // the device is not ready
  IoError,         // a general I/O error
  NoSuchUnit,      // a device whose unit is not there
  Other,
};

struct FsResult {
  FsCondition condition = FsCondition::Ok;
  std::size_t count = 0;  // bytes taken, for write
};

// The POSIX calls behind a file channel. Names are taken relative to the current directory,
// which therefore never has to be named. An interface so that conditions the test machine
// cannot make can still be shown.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  using Handle = int;
  // Which file a create made, so that only that file is ever removed again.
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  // Opens an existing regular file of a single link for writing, without truncating it.
  // Anything else of that name (a symbolic link, a second link of a file, a directory, a FIFO,
  // a socket, a device) is AccessDenied and left as it was.
  virtual FsResult openForWrite(const std::string& name, Handle& handle) = 0;
  // An empty ordinary file where no object of that name exists, closed again.
  virtual FsResult create(const std::string& name, FileId& created) = 0;
  // Removes the name while it is still the file the create made; anything else stays.
  virtual void removeCreated(const std::string& name, const FileId& created) = 0;
  virtual FsResult truncateToZero(Handle handle) = 0;
  // Offers all the bytes; a count below their size with no condition means the medium took
  // no more.
  virtual FsResult write(Handle handle, std::string_view bytes) = 0;
  virtual FsResult close(Handle handle) = 0;
};

}  // namespace zarn
