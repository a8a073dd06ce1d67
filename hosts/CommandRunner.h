#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// What became of a command that was run.
struct CommandResult {
  enum class Outcome : std::uint8_t {
    Exited,      // code: its exit status
    Signalled,   // code: the signal that ended it
    TimedOut,    // killed with its process group when the time limit passed
    NotStarted,  // code: the errno of the failed start
  };
  Outcome outcome = Outcome::NotStarted;
  int code = 0;
  std::string output;      // standard output and standard error together, as far as kept
  bool outputCut = false;  // it wrote more than was kept
};

// The words of a command line the sysop wrote: split at blanks and tabs, nothing else. No
// quoting, no variables, no wildcards: what is not a blank is a word's character.
std::vector<std::string> CommandWords(std::string_view text);

// Runs `words` without a shell: words[0] is the program (a name without "/" is looked up in
// /usr/local/bin, /usr/bin and /bin, whatever this process's PATH), the rest its arguments. Its
// environment is PATH with those directories and LANG=C.UTF-8, nothing of this process's. Its
// standard input is /dev/null, its standard output and error go to the result (the first
// `outputLimit` bytes), and no other descriptor of this process reaches it.
// It runs in a process group of its own, with the default signal actions and no signal blocked.
// When it ends, or when `limit` has passed, whatever is left of its group is killed, so nothing it
// started lingers; this returns by then.
CommandResult RunCommand(const std::vector<std::string>& words, std::chrono::milliseconds limit,
                         std::size_t outputLimit);

}  // namespace zarn
