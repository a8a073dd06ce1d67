#pragma once
#include <string>
#include <string_view>

#include "core/FileSystem.h"

namespace zarn {

// Where a door session's application file lands in place of the current directory. A file is
// begun, written, and then committed: given a final name of its own that replaces nothing, so
// no reader ever sees half of it and no other session's file is touched. A refusal at any step
// leaves nothing behind, under any name, and is reported as the condition the failure mapping
// turns into a run-time error. One file at a time: begin → write … → commit, or abandon.
class ApplicationSpool {
 public:
  virtual ~ApplicationSpool() = default;
  // Starts a new file. While one is begun and not yet committed or abandoned, NoFreeHandle.
  virtual FsResult begin() = 0;
  // Appends all of `bytes`; a medium that takes fewer is MediumFull.
  virtual FsResult write(std::string_view bytes) = 0;
  // Gives the file its final name, made from `name`: the name a local run would have written.
  virtual FsResult commit(const std::string& name) = 0;
  // Drops the file begun; nothing when there is none.
  virtual void abandon() = 0;
};

}  // namespace zarn
