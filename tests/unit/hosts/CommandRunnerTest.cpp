#include "hosts/CommandRunner.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace {

using namespace std::chrono_literals;
using Outcome = CommandResult::Outcome;

constexpr std::size_t kOutputLimit = 4096;

// An executable shell script in the current directory; its path.
std::string Script(const std::string& name, const std::string& body) {
  std::ofstream(name) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(name, std::filesystem::perms::owner_all);
  return (std::filesystem::current_path() / name).string();
}

CommandResult Launch(const std::vector<std::string>& words, std::chrono::milliseconds limit = 20s) {
  return RunCommand(words, limit, kOutputLimit);
}

// A variable of this process's environment set for the object's lifetime, then put back.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CommandRunner, WordsAreWhatBlanksSeparate) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"/usr/local/bin/post-app", {"/usr/local/bin/post-app"}},
      {"  mail-app\t--to  sysop ", {"mail-app", "--to", "sysop"}},
      {"", {}},
      {" \t ", {}},
      // Nothing is interpreted: quotes, variables and wildcards are characters.
      {"say \"a b\" $HOME *", {"say", "\"a", "b\"", "$HOME", "*"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandWords(c.text), c.words) << c.text;
}

TEST(CommandRunner, OutputAndStatusOfAScript) {
  ScratchDirectory dir("command");
  const std::string prints = Script("prints", "echo \"got $1 and $2\"\necho oops >&2\n");
  const std::string fails = Script("fails", "echo failing\nexit 3\n");
  const std::string dies = Script("dies", "kill -TERM $$\n");
  const struct {
    std::vector<std::string> words;
    Outcome outcome;
    int code;
    std::string output;
  } cases[] = {
      {{prints, "MO-ZARN.APP", "MO-ZARN.APP.json"},
       Outcome::Exited,
       0,
       "got MO-ZARN.APP and MO-ZARN.APP.json\noops\n"},
      {{fails}, Outcome::Exited, 3, "failing\n"},
      {{dies}, Outcome::Signalled, SIGTERM, ""},
      // A name without a slash is looked up in PATH; no shell sees the arguments.
      {{"sh", "-c", "echo \"$1\"", "sh", "$(id) `id` ; *"}, Outcome::Exited, 0, "$(id) `id` ; *\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Launch(c.words);
    EXPECT_EQ(r.outcome, c.outcome) << c.words[0];
    EXPECT_EQ(r.code, c.code) << c.words[0];
    EXPECT_EQ(r.output, c.output) << c.words[0];
    EXPECT_FALSE(r.outputCut);
  }
}

TEST(CommandRunner, ACommandThatCannotStart) {
  ScratchDirectory dir("command");
  std::ofstream("not-executable") << "#!/bin/sh\n";
  const struct {
    std::vector<std::string> words;
    int error;
  } cases[] = {
      {{"./missing"}, ENOENT},
      {{"no-such-command-anywhere"}, ENOENT},
      {{"./not-executable"}, EACCES},
      {{}, EINVAL},
  };
  for (const auto& c : cases) {
    const CommandResult r = Launch(c.words);
    EXPECT_EQ(r.outcome, Outcome::NotStarted);
    EXPECT_EQ(r.code, c.error) << (c.words.empty() ? "no words" : c.words[0]);
  }
}

TEST(CommandRunner, TheCommandGetsAFixedEnvironmentOnly) {
  ScratchDirectory dir("command");
  // A caller's TERM as sshd hands it over, and what else this process's environment holds.
  const EnvironmentVariable term("TERM", "xterm-256color;$(touch pwned)");
  const EnvironmentVariable other("ZARN_CALLER_SETTING", "from the caller");
  const EnvironmentVariable path("PATH", dir.path().string() + ":/usr/bin:/bin");
  // The environment it was started with, as the kernel has it: not what the shell adds.
  const std::string writes = Script("writes-env", "tr '\\0' '\\n' </proc/$$/environ >env\n");
  const CommandResult r = Launch({writes});
  EXPECT_EQ(r.outcome, Outcome::Exited) << r.output;
  std::vector<std::string> variables;
  std::ifstream env("env");
  for (std::string line; std::getline(env, line);) variables.push_back(line);
  std::sort(variables.begin(), variables.end());
  EXPECT_EQ(variables,
            (std::vector<std::string>{"LANG=C.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin"}));
}

TEST(CommandRunner, ANameIsLookedUpInTheFixedPathOnly) {
  ScratchDirectory dir("command");
  Script("only-here", "echo ran\n");
  const EnvironmentVariable path("PATH", dir.path().string() + ":/usr/bin:/bin");
  const CommandResult r = Launch({"only-here"});
  EXPECT_EQ(r.outcome, Outcome::NotStarted) << r.output;
  EXPECT_EQ(r.code, ENOENT);
}

TEST(CommandRunner, ACommandPastItsTimeIsKilled) {
  ScratchDirectory dir("command");
  const std::string sleeps = Script("sleeps", "echo started\nexec sleep 600\n");
  const auto start = std::chrono::steady_clock::now();
  const CommandResult r = Launch({sleeps}, 300ms);
  EXPECT_EQ(r.outcome, Outcome::TimedOut);
  EXPECT_EQ(r.output, "started\n");
  // Killed at its limit, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300s);
}

// The state of a process ("Z" for a zombie), or empty when it is gone.
std::string ProcessState(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  return line.substr(line.rfind(')') + 2, 1);
}

TEST(CommandRunner, NothingItStartedLingers) {
  ScratchDirectory dir("command");
  // The child keeps the output pipe open: the end of the output cannot mark the command's end.
  const std::string forks = Script("forks", "sleep 600 &\necho $! >child\necho done\n");
  const CommandResult r = Launch({forks});
  EXPECT_EQ(r.outcome, Outcome::Exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "done\n");
  std::string child;
  std::ifstream("child") >> child;
  ASSERT_FALSE(child.empty());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ProcessState(child) != "" && ProcessState(child) != "Z" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ProcessState(child) == "" || ProcessState(child) == "Z") << ProcessState(child);
}

TEST(CommandRunner, OutputIsKeptUpToItsLimitAndTheRestReadAway) {
  ScratchDirectory dir("command");
  // Far more than a pipe holds: a command that could not write on would never end.
  const std::string chatty =
      Script("chatty", "head -c 1000000 /dev/zero | tr '\\0' x\necho end >&2\n");
  const CommandResult r = Launch({chatty});
  EXPECT_EQ(r.outcome, Outcome::Exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, std::string(kOutputLimit, 'x'));
  EXPECT_TRUE(r.outputCut);
}

TEST(CommandRunner, TheCommandGetsNothingOfThisProcess) {
  ScratchDirectory dir("command");
  // A caller's connection as a board hands it over: inherited, not close-on-exec.
  int connection[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, connection), 0);
  constexpr int kHandle = 40;
  ASSERT_EQ(::dup2(connection[0], kHandle), kHandle);
  // Ignored and blocked signals are inherited unless reset.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  sigset_t block;
  sigset_t savedMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &savedMask);

  const std::string inspects = Script("inspects",
                                      "readlink /proc/$$/fd/0\n"
                                      "ls /proc/$$/fd | sort -n | tr '\\n' ' '\necho\n"
                                      // Read by the shell itself: while it waits for a
                                      // child, it blocks every signal.
                                      "while IFS= read -r l; do case $l in Sig[BI][lg][kn]*)"
                                      " echo \"$l\";; esac; done </proc/$$/status\n");
  const CommandResult r = Launch({inspects});

  ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  ::sigaction(SIGPIPE, &saved, nullptr);
  ::close(kHandle);
  ::close(connection[0]);
  ::close(connection[1]);

  EXPECT_EQ(r.outcome, Outcome::Exited);
  // Standard input, output and error; the shell's own descriptor for the script may follow.
  const std::string expectedStart = "/dev/null\n0 1 2 ";
  EXPECT_EQ(r.output.substr(0, expectedStart.size()), expectedStart) << r.output;
  EXPECT_EQ(r.output.find(" 40 "), std::string::npos) << r.output;
  // The standard signals; glibc keeps its own two beyond them ignored in a spawned program.
  for (const char* mask : {"SigBlk:\t", "SigIgn:\t"}) {
    const auto at = r.output.find(mask);
    ASSERT_NE(at, std::string::npos) << r.output;
    const unsigned long long bits = std::stoull(r.output.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(bits & 0x7FFFFFFFu, 0u) << mask;
  }
}

}  // namespace

}  // namespace zarn
