#include "hosts/Complaints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

namespace zarn {

namespace {

bool StandardErrorIsTheCallers(bool door) {
  struct stat error {};
  if (::fstat(STDERR_FILENO, &error) != 0) return false;
  if (S_ISSOCK(error.st_mode)) return true;
  if (!door || !S_ISFIFO(error.st_mode)) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == error.st_dev && st.st_ino == error.st_ino)
      return true;
  }
  return false;
}

}  // namespace

Complaints::Complaints(bool door) : toSystemLog_(StandardErrorIsTheCallers(door)) {
  if (!toSystemLog_) return;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0 && null != STDERR_FILENO) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

void Complaints::say(const std::string& line) const {
  if (toSystemLog_) {
    ::openlog("zarnapp", LOG_PID, LOG_DAEMON);
    ::syslog(LOG_ERR, "%s", line.c_str());
    ::closelog();
  } else {
    std::fprintf(stderr, "zarnapp: %s\n", line.c_str());
  }
}

}  // namespace zarn
