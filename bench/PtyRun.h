#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The benchmark's scratch directory, removed when it ends: the working directory of every
// run, where the program writes its application file.
const std::filesystem::path& WorkDirectory();

// The real binary in a pseudo-terminal of 80x25, driven like a person at a keyboard: every
// byte it writes is kept with the moment it was read from the master, so a frame can be timed
// and measured. Nothing here interprets the output.
class PtyRun {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kDeadline{20};

  // A chunk of output, as one read() of the master returned it.
  struct Chunk {
    Clock::time_point at;
    std::size_t end;  // offset in output() just past the chunk
  };

  PtyRun(std::string program, std::vector<std::string> args);
  ~PtyRun();  // kills a child still running
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // The moment the child was about to exec the program.
  Clock::time_point execAt() const { return execAt_; }
  pid_t pid() const { return pid_; }
  // The master, for reading elsewhere (what is read there is not in output()).
  int master() const { return master_; }
  const std::string& output() const { return output_; }
  const std::vector<Chunk>& chunks() const { return chunks_; }

  // Writes the bytes to the master; returns the moment just before the write.
  Clock::time_point type(std::string_view bytes);

  // Reads until the program has taken all its input, written something after offset `since`
  // and sits blocked waiting for input, or has ended. False at the deadline.
  bool waitIdle(std::size_t since);
  // Reads until the program has written something after offset `since`. False at the deadline.
  bool waitOutput(std::size_t since);
  // Reads until `glyph` arrives as printed text (outside any escape sequence) after offset
  // `since`; returns the moment the read that brought it returned, or nothing at the deadline.
  std::optional<Clock::time_point> waitGlyph(std::size_t since, char glyph);
  // Reads until the program has ended and its output is drained. False at the deadline.
  bool waitExit();
  // Ends the program with SIGTERM and reaps it.
  void terminate();

  bool ended() const { return ended_; }
  int exitStatus() const { return status_; }

  // CPU time the program has used so far (user and system).
  std::chrono::nanoseconds cpuTime() const;
  // The high-water mark of its resident memory so far, in KiB (0 once it has ended).
  long peakResidentKib() const;

 private:
  bool read(int timeoutMs);
  bool reap();
  int inputQueued() const;

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept open to see how much typed input the program has not taken yet
  Clock::time_point execAt_{};
  std::string output_;
  std::vector<Chunk> chunks_;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace zarn
