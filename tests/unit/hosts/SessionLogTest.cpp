#include "hosts/SessionLog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace {

const UtcSeconds kTime{std::chrono::seconds(1798090212)};  // 2026-12-24T05:30:12Z

std::string Prefix() {
  return "2026-12-24T05:30:12Z zarnapp[" + std::to_string(::getpid()) + "]: ";
}

TEST(SessionLog, EachLineOfAnEventIsALogLine) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"start node 3 user moth", {"start node 3 user moth"}},
      {"output:\nline one\r\nline two\n", {"output:", "line one", "line two"}},
      {"a\n\nb", {"a", "", "b"}},
      {"bell\a tab\t esc\x1B[2J cr\r del\x7F", {"bell? tab? esc?[2J cr? del?"}},
      {"m\xC3\xB6th", {"m\xC3\xB6th"}},  // UTF-8 stays
      {"", {}},
      // C1 controls, raw or as UTF-8, are one "?" each; the characters around them stay.
      {"csi\x9B"
       "2J \xC2\x9B"
       "2J \xC2\x80\xC2\x9F \xC2\xA0\xE2\x96\x88\xF0\x9F\x98\x80",
       {"csi?2J ?2J ?? \xC2\xA0\xE2\x96\x88\xF0\x9F\x98\x80"}},
      // Each byte of what is not UTF-8 is a "?": a stray byte, an overlong form, a surrogate, a
      // sequence cut short by the next character, by the line end or by the event's end.
      {"\xFF \xC0\xAF \xED\xA0\x80 \xE2\x82x \xE2\n\x96\x88 \xF0\x9F\x98",
       {"? ?? ??? ??x ?", "?? ???"}},
  };
  for (const auto& c : cases) {
    ScratchDirectory dir("session-log");
    SessionLog log;
    ASSERT_EQ(log.open("zarnapp.log"), std::nullopt);
    log.write(kTime, c.text);
    std::string expected;
    for (const auto& line : c.lines) expected += Prefix() + line + "\n";
    EXPECT_EQ(FileBytes("zarnapp.log"), expected) << c.text;
  }
}

TEST(SessionLog, AppendsToWhatIsThere) {
  ScratchDirectory dir("session-log");
  {
    SessionLog first;
    ASSERT_EQ(first.open("zarnapp.log"), std::nullopt);
    first.write(kTime, "one");
  }
  SessionLog second;
  ASSERT_EQ(second.open("zarnapp.log"), std::nullopt);
  second.write(kTime, "two");
  EXPECT_EQ(FileBytes("zarnapp.log"), Prefix() + "one\n" + Prefix() + "two\n");
}

TEST(SessionLog, LinesOfSessionsAtOnceNeverMix) {
  ScratchDirectory dir("session-log");
  constexpr int kSessions = 4;
  constexpr int kEvents = 300;
  // Long events of several lines, each written by its own process.
  for (int s = 0; s < kSessions; ++s) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SessionLog log;
      if (log.open("zarnapp.log")) ::_exit(1);
      const std::string filler(300, static_cast<char>('a' + s));
      for (int e = 0; e < kEvents; ++e)
        log.write(kTime, std::to_string(e) + " " + filler + "\n" + filler + " end");
      ::_exit(0);
    }
  }
  for (int s = 0; s < kSessions; ++s) {
    int status = 0;
    ASSERT_GT(::wait(&status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every event's two lines are together, whole and in order within their session.
  std::istringstream in(FileBytes("zarnapp.log"));
  std::string first;
  std::string second;
  std::map<std::string, int> next;  // by process: the event expected next
  int events = 0;
  while (std::getline(in, first) && std::getline(in, second)) {
    const auto colon = first.find("]: ");
    ASSERT_NE(colon, std::string::npos) << first;
    const std::string stamp = first.substr(0, colon + 3);
    const std::string body = first.substr(colon + 3);
    const std::string filler = body.substr(body.find(' ') + 1);
    ASSERT_EQ(filler.size(), 300u) << first;
    EXPECT_EQ(filler, std::string(300, filler[0]));
    EXPECT_EQ(second, stamp + filler + " end");
    EXPECT_EQ(body.substr(0, body.find(' ')), std::to_string(next[stamp]++));
    ++events;
  }
  EXPECT_EQ(events, kSessions * kEvents);
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kSessions));
}

TEST(SessionLog, RefusesWhatIsNotAFileAndNeverUsesStandardError) {
  ScratchDirectory dir("session-log");
  std::filesystem::create_directory("logs");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // Standard error as a caller's connection may be: a socket, named as /dev/stderr names it,
  // through a link.
  int connection[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, connection), 0);
  const std::string socketPath = "/proc/self/fd/" + std::to_string(connection[0]);
  // A socket in the file system.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket");
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {"logs", "Is a directory"},
      {"missing/zarnapp.log", "No such file or directory"},
      {"/dev/null", "not a regular file"},
      {"fifo", "not a regular file"},  // without a reader: refused at once, never waited on
      {socketPath, "a symbolic link"},
      {"socket", "not a regular file"},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SessionLog log;
    EXPECT_EQ(log.open(c.path), Refusal{c.reason}) << c.path;
    log.write(kTime, "dropped");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::close(connection[0]);
  ::close(connection[1]);
  ::close(listening);
}

// A link at the log's name could send the lines, or a new file, wherever it points.
TEST(SessionLog, RefusesASymbolicLinkAndCreatesNothingThroughIt) {
  ScratchDirectory dir("session-log");
  std::filesystem::create_directory("elsewhere");
  { std::ofstream("elsewhere/kept") << "kept\n"; }
  std::filesystem::create_symlink("elsewhere/kept", "to-file.log");
  std::filesystem::create_symlink("elsewhere/made", "dangling.log");
  for (const char* path : {"to-file.log", "dangling.log"}) {
    SessionLog log;
    EXPECT_EQ(log.open(path), Refusal{"a symbolic link"}) << path;
    log.write(kTime, "dropped");
  }
  EXPECT_EQ(FileBytes("elsewhere/kept"), "kept\n");
  EXPECT_FALSE(std::filesystem::exists("elsewhere/made"));
}

}  // namespace

}  // namespace zarn
