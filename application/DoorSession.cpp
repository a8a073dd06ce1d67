#include "application/DoorSession.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/CommandRunner.h"
#include "hosts/PosixFileSystem.h"
#include "hosts/Spool.h"
#include "services/FileFailures.h"

namespace zarn {

namespace {

// What a caller whose terminal is ASCII (as the board or the client says) is told, and all
// they are told.
constexpr std::string_view kNeedsAnsi =
    "Sorry, this door draws ANSI art: set your terminal to ANSI and call it again.\r\n";

// Enough of a command's output to say what went wrong, little enough for a log.
constexpr std::size_t kCommandOutputLimit = 8 * 1024;

std::string ReasonText(const SessionEnd& end) {
  std::string text(EndingOf(end.reason).words);
  if (end.reason == SessionEnd::Reason::RunTimeError) {
    // Appended piece by piece: GCC's -Wrestrict misreads a chain of concatenations at -O3.
    text += ' ';
    text += std::to_string(static_cast<int>(end.error));
    text += " (";
    text += ErrorMessage(end.error);
    text += ')';
  }
  return text;
}

// A file-system condition in the words of the run-time error a channel would have raised.
std::string ConditionText(FsCondition condition, FileStep step) {
  return std::string(ErrorMessage(FileFailureError(condition, step)));
}

std::string OutcomeText(const CommandResult& r, std::chrono::milliseconds limit) {
  using Outcome = CommandResult::Outcome;
  switch (r.outcome) {
    case Outcome::Exited:
      return "exited with status " + std::to_string(r.code);
    case Outcome::Signalled:
      return "was ended by signal " + std::to_string(r.code);
    case Outcome::TimedOut:
      return "was stopped after its time limit of " + std::to_string(limit.count()) + " ms";
    case Outcome::NotStarted:
      return std::string("could not start: ") + std::strerror(r.code);
  }
  return {};
}

}  // namespace

Check CheckSpool(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0)
    return Refusal{"spool directory " + directory + ": " + std::strerror(errno)};
  if (!S_ISDIR(st.st_mode)) return Refusal{"spool directory " + directory + ": not a directory"};
  return std::nullopt;
}

void TellAnsiIsNeeded(int output, SessionLog& log, int node, std::string_view why) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view line = kNeedsAnsi;
  while (!line.empty()) {
    const ssize_t n = ::write(output, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  log.write(UtcNow(), "node " + std::to_string(node) + ": " + std::string(why) +
                          ", told that ANSI is needed");
}

DoorSession::DoorSession(const DropFile& caller, ConnectionKind connection, std::string version,
                         const DoorSettings& settings, SessionLog& log, UtcClock clock)
    : caller_(caller),
      connection_(connection),
      version_(std::move(version)),
      settings_(settings),
      log_(log),
      clock_(std::move(clock)),
      spool_(settings_.spoolDirectory, caller_.node, clock_,
             [this](const DirectorySpool::Entry& application) { return recordOf(application); }) {
  log_.write(clock_(), logged("start, user " + JsonString(caller_.userHandle) + " (" +
                              JsonString(caller_.realName) + ", record " +
                              std::to_string(caller_.userRecord) + ")"));
  if (const std::size_t swept = SweepTemporaries(settings_.spoolDirectory); swept > 0)
    log_.write(clock_(), logged("removed " + std::to_string(swept) +
                                " temporary file(s) of sessions that are gone from the spool"));
}

std::string DoorSession::logged(std::string_view text) const {
  return "node " + std::to_string(caller_.node) + ": " + std::string(text);
}

void DoorSession::reported(ErrorNumber error) {
  log_.write(clock_(), logged(ReasonText({SessionEnd::Reason::RunTimeError, error}) + " reported"));
}

void DoorSession::finish(const SessionEnd& end, const std::function<void()>& beforeCommand) {
  std::string application = "no application";
  std::optional<DirectorySpool::Entry> kept;
  if (const auto committed = spool_.committed();
      committed && !EndingOf(end.reason).keepsApplication) {
    spool_.withdraw();
    application = "application " + committed->fileName + " withdrawn";
  } else if (committed) {
    DirectorySpool::Entry placed;
    if (const FsResult r = spool_.place(placed); r.condition == FsCondition::Ok) {
      kept = placed;
      application = "application " + placed.fileName;
    } else {
      application = "application " + committed->fileName + " not kept (" +
                    ConditionText(r.condition, FileStep::Write) + ")";
    }
  }
  log_.write(clock_(), logged("end, " + ReasonText(end) + ", " + application));
  if (beforeCommand) beforeCommand();
  if (kept) keep(*kept);
}

std::string DoorSession::recordOf(const DirectorySpool::Entry& application) const {
  return SessionRecordJson({caller_.userRecord, caller_.userHandle, caller_.realName, caller_.node,
                            caller_.bbsName, application.time, connection_, version_,
                            application.fileName});
}

void DoorSession::keep(const DirectorySpool::Entry& application) {
  std::vector<std::string> command = CommandWords(settings_.onApplication);
  if (command.empty()) return;
  // Full paths, so the command may change its directory; relative ones where the current
  // directory cannot be named, which the command still starts in.
  const std::string directory = AbsolutePath(spool_.directory());
  command.push_back(JoinPath(directory, application.fileName));
  command.push_back(JoinPath(directory, application.fileName + ".json"));
  runCommand(command);
}

void DoorSession::runCommand(const std::vector<std::string>& words) {
  const CommandResult result = RunCommand(words, settings_.commandLimit, kCommandOutputLimit);
  std::string text = "command " + words.front() + " " + OutcomeText(result, settings_.commandLimit);
  std::string_view output = result.output;
  while (!output.empty()) {
    const auto end = output.find('\n');
    text += "\n| " + std::string(output.substr(0, end));
    output.remove_prefix(end == output.npos ? output.size() : end + 1);
  }
  if (result.outputCut) text += "\n| (output cut)";
  log_.write(clock_(), logged(text));
}

}  // namespace zarn
