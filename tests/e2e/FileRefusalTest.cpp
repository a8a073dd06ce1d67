#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

// A run fed from a file, with the terminal as the display, whose application file meets the
// file system. (A file-size limit counts against regular files only, so the display must not
// be one.)
struct FileCase {
  const char* name;
  std::string abbreviation;
  std::function<void(const std::filesystem::path& dir)> prepare;
  long fileSizeLimit;
  const char* report;  // the error's message, or none for a run that ends normally
  std::optional<std::string> fileAfterwards;  // what MO-ZARN.APP holds at the end; none: no file
  std::optional<mode_t> umask = {};
};

void Nothing(const std::filesystem::path&) {}

// Beside the run lies outside/victim.txt, which must still hold "victim" at the end.
constexpr const char* kVictim = "outside/victim.txt";

void PlantVictim(const std::filesystem::path& dir) {
  std::filesystem::create_directory(dir / "outside");
  std::ofstream(dir / kVictim, std::ios::binary) << "victim";
}

// A symbolic link at the application file's name.
std::function<void(const std::filesystem::path&)> LinkTo(const char* target) {
  return [target](const std::filesystem::path& dir) {
    PlantVictim(dir);
    std::filesystem::create_symlink(target, dir / "MO-ZARN.APP");
  };
}

void SecondLink(const std::filesystem::path& dir) {
  PlantVictim(dir);
  std::filesystem::create_hard_link(dir / kVictim, dir / "MO-ZARN.APP");
}

void Directory(const std::filesystem::path& dir) {
  std::filesystem::create_directory(dir / "MO-ZARN.APP");
}

void Fifo(const std::filesystem::path& dir) {
  ::mkfifo((dir / "MO-ZARN.APP").c_str(), 0666);
}

void ReadOnlyOldFile(const std::filesystem::path& dir) {
  std::ofstream(dir / "MO-ZARN.APP", std::ios::binary) << "old";
  std::filesystem::permissions(dir / "MO-ZARN.APP", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
}

const FileCase kCases[] = {
    {"LongerOldFileIsReplaced", "mo",
     [](const std::filesystem::path& dir) {
       std::ofstream(dir / "MO-ZARN.APP", std::ios::binary) << std::string(2000, 'o');
     },
     0, nullptr, ExampleApplication()},
    {"ReadOnlyFileOfThatName", "mo", ReadOnlyOldFile, 0, "Path/File access error", "old"},
    {"DirectoryOfThatName", "mo", Directory, 0, "Path/File access error", {}},
    // The medium fills during the last block: the first block stays, and what fitted of the last.
    {"MediumFullAtTheLastBlock", "mo", Nothing, 600, "Disk full",
     ExampleApplication().substr(0, 600)},
    {"LetterAndDot", "m.", Nothing, 0, "Bad file name", {}},
    {"Wildcard", "m*", Nothing, 0, "Bad file name", {}},
    {"LeadingSlashStaysInTheDirectory", "/m", Nothing, 0, "Bad file name", {}},
    {"TrailingBackslashStaysInTheDirectory", "m\\", Nothing, 0, "Bad file name", {}},
    {"DriveLetter", "q:", Nothing, 0, "Device unavailable", {}},
    // Nothing is written through an object another user left at the name.
    {"LinkToAFileOutside", "mo", LinkTo(kVictim), 0, "Path/File access error", {}},
    {"DanglingLink", "mo", LinkTo("absent"), 0, "Path/File access error", {}},
    {"LinkToDevNull", "mo", LinkTo("/dev/null"), 0, "Path/File access error", {}},
    {"SecondHardLink", "mo", SecondLink, 0, "Path/File access error", "victim"},
    {"Fifo", "mo", Fifo, 0, "Path/File access error", {}},
    // A file the run creates but may not open for writing is removed again; an old one stays.
    {"RestrictiveUmask", "mo", Nothing, 0, "Path/File access error", {}, 0277},
    {"RestrictiveUmaskAndAReadOnlyOldFile", "mo", ReadOnlyOldFile, 0, "Path/File access error",
     "old", 0277},
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class ApplicationFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ApplicationFile, IsWrittenOrRefusedWithItsReport) {
  const FileCase& c = GetParam();
  PtyScreen pty;
  c.prepare(pty.dir());
  Answers answers;
  answers.abbreviation = c.abbreviation;
  std::ofstream(pty.dir() / "in", std::ios::binary) << RedirectedRun(answers);
  Launch launch;
  launch.stdinFile = "in";
  launch.fileSizeLimit = c.fileSizeLimit;
  launch.unprivileged = true;  // so that a read-only file is read-only to the program
  const mode_t umask = ::umask(c.umask.value_or(022));  // the program inherits it
  pty.start(launch);
  ::umask(umask);
  const ExitResult result = pty.waitExit();

  const auto report = pty.findRow(" in module ZAZOVAZ  at address ");
  if (c.report == nullptr) {
    EXPECT_EQ(result.code, 0) << result.describe();
    EXPECT_EQ(report, std::nullopt);
  } else {
    EXPECT_EQ(result.code, 1) << result.describe();
    ASSERT_NE(report, std::nullopt);
    EXPECT_TRUE(std::regex_match(
        pty.row(*report), std::regex(std::string(c.report) +
                                     " in module ZAZOVAZ  at address [0-9A-F]{4}:[0-9A-F]{4}")))
        << pty.row(*report);
    EXPECT_EQ(pty.findRow("please upload"), std::nullopt) << "no closing screen";
  }
  std::error_code ignored;
  if (std::filesystem::is_regular_file(
          std::filesystem::symlink_status(pty.dir() / "MO-ZARN.APP", ignored))) {
    EXPECT_EQ(pty.fileContents("MO-ZARN.APP"), c.fileAfterwards);
  } else {
    EXPECT_EQ(c.fileAfterwards, std::nullopt) << "no MO-ZARN.APP file";
  }
  if (pty.fileExists(kVictim)) {
    EXPECT_EQ(pty.fileContents(kVictim), "victim");
  }
  for (const auto& entry : std::filesystem::directory_iterator(pty.dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "in" || name == "MO-ZARN.APP" || name == "outside")
        << "the run left " << name << " behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ApplicationFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
