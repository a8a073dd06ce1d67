#pragma once
#include <cstdint>

#include "core/FileSystem.h"
#include "services/RunTimeError.h"

namespace zarn {

// Where a channel met a file-system condition.
enum class FileStep : std::uint8_t {
  Open,   // opening or creating the file
  Write,  // a write request, the cut to zero or the close of the file
};

// The run-time error number for a condition the file system reported (not Ok).
ErrorNumber FileFailureError(FsCondition condition, FileStep step);

}  // namespace zarn
