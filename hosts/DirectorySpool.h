#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ApplicationSpool.h"
#include "core/FileSystem.h"
#include "hosts/Spool.h"
#include "hosts/UtcTime.h"

namespace zarn {

// The spool as a directory: each application lands there under a name of its own, made of the
// time of its commit, the node and the name a local run would write (SpoolFileName), with its
// record beside it under the same name and ".json".
//
// Nothing has a final name before the session's good end. The commit leaves the application
// complete and flushed under its temporary name, writes its record the same way and chooses the
// try at which both names are free; a record that cannot be written fails the commit, and
// nothing is kept. Only `place` then links both to their final names, the record first; a
// session that ends otherwise `withdraw`s them, and a process killed before leaves at most its
// temporary files, which SweepTemporaries removes.
class DirectorySpool final : public ApplicationSpool {
 public:
  // An application the spool has taken.
  struct Entry {
    std::string fileName;  // its name in the directory (UTF-8)
    UtcSeconds time{};     // the time its name was made of
  };
  // The record beside an application: what its file holds.
  using RecordOf = std::function<std::string(const Entry&)>;

  DirectorySpool(std::string directory, int node, UtcClock clock, RecordOf record);

  // While an application is committed and neither placed nor withdrawn, NoFreeHandle.
  FsResult begin() override;
  FsResult write(std::string_view bytes) override;
  FsResult commit(const std::string& name) override;
  void abandon() override;

  const std::string& directory() const { return directory_; }
  // The application committed and not yet placed or withdrawn, under the name chosen for it.
  const std::optional<Entry>& committed() const { return committed_; }
  // Links the committed application and its record to their final names, back to back, the
  // record first. When another process took one of the names since the commit, the next try
  // that has both free is taken, with the record written again for it. On success `placed` is
  // the application; on any failure nothing of it is left, under any name.
  FsResult place(Entry& placed);
  // Drops the committed application and its record, for a session that ends as a carrier loss
  // does: they never had a final name.
  void withdraw();

 private:
  // The record for `entry`, written and sealed under a temporary name.
  FsResult writeRecord(const Entry& entry);
  // Both names of `entry` linked, the record first, and settled.
  FsResult link(const Entry& entry, bool& taken);

  std::string directory_;
  int node_;
  UtcClock clock_;
  RecordOf recordOf_;
  SpoolFile file_;
  SpoolFile record_;
  bool begun_ = false;
  std::string name_;      // the committed application's name in a local run
  unsigned attempt_ = 0;  // the try its names were chosen at
  std::optional<Entry> committed_;
};

}  // namespace zarn
