#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "core/FileSystem.h"
#include "hosts/UtcTime.h"

namespace zarn {

// What an application's name in the spool is made of.
struct SpoolName {
  UtcSeconds time{};
  int node = 0;
  // The name a local run would write, such as "MO-ZARN.APP": as ResolveFileName gives it, its
  // bytes 0x80-0xFF already the UTF-8 of their glyphs, control bytes and DEL as they are.
  std::string application;
};

// The tries a name has: the first, then the counters ".002" to ".999".
constexpr unsigned kSpoolNameAttempts = 999;

// The spool name of a try: "20261224T053012Z-n3-MO-ZARN.APP" first, then with a counter after
// the node, "20261224T053012Z-n3.002-MO-ZARN.APP" up to ".999". Names sort by time, then node,
// then try. The application's name is written as CP437 glyphs in UTF-8: a character that is
// one stays, every other byte (a control byte, DEL, what is not UTF-8) becomes the UTF-8 of its
// own glyph (0x01 as ☺, DEL as ⌂), so the name on disk is the text the log and the record
// show. A "/" or NUL becomes "_", so the name stays in its directory.
std::string SpoolFileName(const SpoolName& name, unsigned attempt);

// A file on its way into the spool directory. It is written under a temporary name (".zarnapp-
// PID-N.tmp", never through a link), flushed to disk and closed (sealed), and then given its
// final names as links that replace nothing; settling removes the temporary name and flushes
// the directory. A reader never sees half a file under a final name. On any failure of the
// file itself nothing is left under its temporary name and the condition is reported for the
// failure mapping. begin → write … → seal → link … → settle, and abandon (also on destruction),
// which leaves the names linked to whoever linked them.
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
  // Flushes the file to the medium and closes it; it stays under its temporary name.
  FsResult seal();
  // Whether nothing at all, not even a dangling symbolic link, has `name` in the directory.
  bool isFree(const std::string& name) const;
  // Gives the sealed file `name` as well. A name that is there, whatever is under it, is not
  // replaced: then `taken` is set and the condition is AccessDenied.
  FsResult link(const std::string& name, bool& taken);
  // Takes a name away again while it is still this file; anything else under it stays.
  void unlink(const std::string& name);
  // Removes the temporary name and flushes the directory: the file is left under the names it
  // was linked to, which `unlink` can still take away.
  FsResult settle();
  // Removes the temporary file, if it is still there, and lets go of the directory.
  void abandon();
  // The file begun last.
  const FileSystem::FileId& file() const { return id_; }

 private:
  int directory_ = -1;
  int fd_ = -1;
  std::string temporary_;
  FileSystem::FileId id_;
};

// Removes the temporary files in `directory` that sessions no longer running left there (a
// session killed before its files had their final names): regular files named ".zarnapp-PID-
// N.tmp" whose process is gone. A file of a process that still runs, of this process, a name of
// any other form and anything that is not a regular file (a symbolic link is never followed)
// stay. The number of files removed.
std::size_t SweepTemporaries(const std::string& directory);

}  // namespace zarn
