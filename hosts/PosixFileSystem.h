#pragma once
#include "core/FileSystem.h"

namespace zarn {

// The kinds of call after which an errno means different things.
enum class FsCall : std::uint8_t { Open, Create, Write };

// The condition of an errno, translated once where the call is made.
FsCondition FsConditionOf(int error, FsCall call);

// The real one. A write beyond the file-size limit is reported as a full medium when SIGXFSZ
// is ignored, as the host's start sees to (else the signal ends the process).
FileSystem& PosixFileSystem();

}  // namespace zarn
