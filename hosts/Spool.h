#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/FileSystem.h"
#include "hosts/UtcTime.h"

namespace zarn {

// What an application's name in the spool is made of.
struct SpoolName {
  UtcSeconds time{};
  int node = 0;
  std::string application;  // the name a local run would write, such as "MO-ZARN.APP"
};

// The spool name of a try: "20261224T053012Z-n3-MO-ZARN.APP" first, then with a counter after
// the node, "20261224T053012Z-n3.002-MO-ZARN.APP" up to ".999". Names sort by time, then node,
// then try; a "/" or NUL in the application's name becomes "_", so the name stays in its
// directory.
std::string SpoolFileName(const SpoolName& name, unsigned attempt);

// A file on its way into the spool directory. It is written under a temporary name (".zarnapp-
// PID-N.tmp", never through a link), flushed to disk, and then given its final name without
// replacing anything that is there; the directory is flushed too. A reader never sees half a
// file under a final name. On any failure nothing is left under any name and the condition is
// reported for the failure mapping. begin → write … → commit, or abandon (also on destruction).
class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(SpoolFile&& other) noexcept;
  SpoolFile& operator=(SpoolFile&& other) noexcept;

  // Creates the temporary file in `directory`.
  FsResult begin(const std::string& directory);
  // Appends all of `bytes`; a medium that takes fewer is MediumFull.
  FsResult write(std::string_view bytes);
  // The first free name SpoolFileName gives for `name`, which is set in `finalName`.
  FsResult commit(const SpoolName& name, std::string& finalName);
  // Exactly `name`, such as a record beside its application; a name that is taken is refused.
  FsResult commitAs(const std::string& name);
  // Removes the temporary file.
  void abandon();
  // The file begun last, also once it is committed.
  const FileSystem::FileId& file() const { return id_; }

 private:
  FsResult settle(const std::function<std::string(unsigned)>& nameOf, unsigned attempts,
                  std::string& finalName);

  int directory_ = -1;
  int fd_ = -1;
  std::string temporary_;
  FileSystem::FileId id_;
};

}  // namespace zarn
