#pragma once
#include <string>
#include <string_view>

#include "core/FileSystem.h"

namespace zarn {

// The kinds of call after which an errno means different things.
enum class FsCall : std::uint8_t { Open, Create, Write };

// The condition of an errno, translated once where the call is made.
FsCondition FsConditionOf(int error, FsCall call);

// The real one. A write beyond the file-size limit is reported as a full medium when SIGXFSZ
// is ignored, as the host's start sees to (else the signal ends the process).
FileSystem& PosixFileSystem();

// `name` in `directory`, with one slash between them.
std::string JoinPath(std::string_view directory, std::string_view name);
// `path` from the root: relative to the current directory, or as it is where that cannot be
// named.
std::string AbsolutePath(const std::string& path);

}  // namespace zarn
