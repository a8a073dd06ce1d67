#pragma once
#include <sys/resource.h>

#include <csignal>

namespace zarn {

// A file-size limit for the object's lifetime, the portable way to a full medium: with SIGXFSZ
// ignored (as the program's start sees to) a write past it is refused with EFBIG. The limit
// and the signal's action are given back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*action_)(int) = SIG_DFL;
};

}  // namespace zarn
