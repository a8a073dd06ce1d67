#include "hosts/DirectorySpool.h"
#include "hosts/PosixFileSystem.h"

#include <utility>

namespace zarn {

DirectorySpool::DirectorySpool(std::string directory, int node, UtcClock clock)
    : directory_(std::move(directory)), node_(node), clock_(std::move(clock)) {}

FsResult DirectorySpool::begin() {
  if (begun_) return {FsCondition::NoFreeHandle};
  const FsResult begun = file_.begin(directory_);
  begun_ = begun.condition == FsCondition::Ok;
  return begun;
}

FsResult DirectorySpool::write(std::string_view bytes) {
  const FsResult written = file_.write(bytes);
  // A refused write has abandoned the file.
  if (written.condition != FsCondition::Ok) begun_ = false;
  return written;
}

FsResult DirectorySpool::commit(const std::string& name) {
  begun_ = false;
  const UtcSeconds time = clock_();
  std::string fileName;
  const FsResult committed = file_.commit({time, node_, name}, fileName);
  if (committed.condition == FsCondition::Ok) {
    committed_ = Entry{std::move(fileName), time};
    committedFile_ = file_.file();
  }
  return committed;
}

void DirectorySpool::abandon() {
  begun_ = false;
  file_.abandon();
}

void DirectorySpool::withdraw() {
  if (!committed_) return;
  PosixFileSystem().removeCreated(JoinPath(directory_, committed_->fileName), committedFile_);
  committed_.reset();
}

}  // namespace zarn
