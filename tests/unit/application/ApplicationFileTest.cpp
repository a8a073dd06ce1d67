#include "application/ApplicationFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hosts/PosixFileSystem.h"
#include "services/Channels.h"
#include "services/RunTimeError.h"
#include "tests/support/ErrorNumbers.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

const std::string kRule(80, '-');

ApplicationAnswers Example() {
  ApplicationAnswers a;
  a.handle = "moth";
  a.ac = 4711;
  a.abbreviation = "mo";
  a.position = "ans";
  a.yearsDrawing = 3;
  a.pastAffiliations = "none";
  a.currentAffiliations = "none";
  a.releaseMonthly = "y";
  a.piecesPerMonth = 2;
  a.reason1 = "i like the art";
  a.reason2 = "i draw every day";
  a.reason3 = "i want to learn";
  a.fileName = "mo-ZARN.APP";
  return a;
}

// The file for Example(): 640 bytes.
std::string ExampleFile() {
  return kRule + "\r\n" + "zarn applicaton for moth\r\n" + kRule + "\r\n" +
         "applying for: ans\r\n" + "years drawing (if any): 3 \r\n" +
         "past affiliations: none\r\n" + "current affiliations: none\r\n" +
         "can they release something each month? y\r\n" +
         "moth can release 2 pieces per month.\r\n" + "\r\n" +
         "reason(s) for applying to zarn:\r\n" + "i like the art\r\n" + "i draw every day\r\n" +
         "i want to learn\r\n" + kRule + "\r\n" + "end of application\r\n" + kRule + "\r\n";
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = file.find("\r\n", at)) != file.npos; at = end + 2)
    lines.push_back(file.substr(at, end - at));
  return lines;
}

// Each test runs in a fresh directory of its own, made the current one.
class ApplicationFileTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch{"zarn-appfile"};

  void TearDown() override {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  }

  // Writes the file; after a run-time error closes what is left open, as the ending does, and
  // returns the error.
  std::optional<ErrorNumber> Write(const ApplicationAnswers& answers,
                                   Statement* failedAt = nullptr) {
    MemoryMachine mm({}, PosixFileSystem());
    std::optional<ErrorNumber> error;
    try {
      WriteApplicationFile(mm.machine, answers);
    } catch (const RunTimeError& e) {
      error = e.number;
      if (failedAt != nullptr) *failedAt = mm.machine.statement;
      try {
        CloseAllChannels(mm.machine);
      } catch (const RunTimeError&) {
      }
    }
    EXPECT_TRUE(mm.machine.channels.empty());
    return error;
  }

  std::vector<std::function<void()>> undo_;
};

TEST_F(ApplicationFileTest, ExampleRunReplacesAnyOldFile) {
  const std::string expected = ExampleFile();
  ASSERT_EQ(expected.size(), 640u);
  for (const std::string& before : {std::string(), std::string(5000, 'o')}) {
    if (!before.empty()) std::ofstream("MO-ZARN.APP", std::ios::binary) << before;
    EXPECT_EQ(Write(Example()), std::nullopt);
    EXPECT_EQ(FileBytes("MO-ZARN.APP"), expected) << "old file of " << before.size();
    fs::remove("MO-ZARN.APP");
  }
}

// The file is opened relative to the current directory, so a path too long to name it does
// not matter.
TEST_F(ApplicationFileTest, IsWrittenWhereTheCurrentDirectoryIsTooDeepToName) {
  const std::string level(200, 'd');
  for (std::size_t length = scratch.path().string().size(); length <= PATH_MAX;
       length += level.size() + 1) {
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(::chdir(level.c_str()), 0) << std::strerror(errno);
    undo_.push_back([level] {
      (void)!::chdir("..");
      ::rmdir(level.c_str());
    });
  }
  undo_.push_back([] { ::unlink("MO-ZARN.APP"); });
  EXPECT_EQ(Write(Example()), std::nullopt);
  EXPECT_EQ(FileBytes("MO-ZARN.APP"), ExampleFile());
}

TEST_F(ApplicationFileTest, NumberItemsBringTheBlanksOfTheirLines) {
  const struct {
    float value;
    const char* line5;
    const char* line9;
  } cases[] = {
      {0, "years drawing (if any): 0 ", "moth can release 0 pieces per month."},
      {2.5f, "years drawing (if any): 2.5 ", "moth can release 2.5 pieces per month."},
      {0.5f, "years drawing (if any): .5 ", "moth can release .5 pieces per month."},
      {-1, "years drawing (if any):-1 ", "moth can release-1 pieces per month."},
      {12345678, "years drawing (if any): 1.234568E+07 ",
       "moth can release 1.234568E+07 pieces per month."},
  };
  for (const auto& c : cases) {
    ApplicationAnswers a = Example();
    a.yearsDrawing = a.piecesPerMonth = c.value;
    ASSERT_EQ(Write(a), std::nullopt);
    const std::vector<std::string> lines = Lines(FileBytes("MO-ZARN.APP"));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[4], c.line5);
    EXPECT_EQ(lines[8], c.line9);
  }
}

TEST_F(ApplicationFileTest, EmptyAnswersLeaveOnlyTheLabels) {
  ApplicationAnswers a;
  a.fileName = "AB-ZARN.APP";
  ASSERT_EQ(Write(a), std::nullopt);
  const std::string file = FileBytes("AB-ZARN.APP");
  EXPECT_TRUE(file.ends_with(kRule + "\r\n"));
  const std::vector<std::string> lines = Lines(file);
  const std::vector<std::string> expected = {kRule,
                                             "zarn applicaton for ",
                                             kRule,
                                             "applying for: ",
                                             "years drawing (if any): 0 ",
                                             "past affiliations: ",
                                             "current affiliations: ",
                                             "can they release something each month? ",
                                             " can release 0 pieces per month.",
                                             "",
                                             "reason(s) for applying to zarn:",
                                             "",
                                             "",
                                             "",
                                             kRule,
                                             "end of application",
                                             kRule};
  EXPECT_EQ(lines, expected);
}

// Refusals of the real file system, each made for real or skipped.
struct Refusal {
  const char* name;
  // Makes the condition in the current directory; false when this machine cannot.
  std::function<bool(std::vector<std::function<void()>>& undo)> make;
  ErrorNumber error;
  std::optional<std::size_t> kept;  // a full medium keeps this many bytes of the file
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class ApplicationFileRefusalTest : public ApplicationFileTest,
                                   public ::testing::WithParamInterface<Refusal> {
 public:
  // Mounts made by the tests stay private to this process.
  static void SetUpTestSuite() {
    canMount_ = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  static bool canMount_;
};
bool ApplicationFileRefusalTest::canMount_ = false;

// Answers long enough to fill more than one page of a medium.
ApplicationAnswers Long() {
  ApplicationAnswers a = Example();
  a.reason1 = std::string(3000, '1');
  a.reason2 = std::string(3000, '2');
  return a;
}

bool MountTmpfs(std::vector<std::function<void()>>& undo, unsigned long flags, const char* data) {
  if (!ApplicationFileRefusalTest::canMount_) return false;
  fs::create_directory("medium");
  if (::mount("tmpfs", "medium", "tmpfs", flags, data) != 0) return false;
  const fs::path mounted = fs::absolute("medium");
  fs::current_path(mounted);
  undo.push_back([mounted] {
    fs::current_path(mounted.parent_path());
    ::umount(mounted.c_str());
  });
  return true;
}

bool Limit(std::vector<std::function<void()>>& undo, int resource, rlim_t value) {
  rlimit old{};
  if (::getrlimit(resource, &old) != 0) return false;
  rlimit limited = old;
  limited.rlim_cur = value;
  if (::setrlimit(resource, &limited) != 0) return false;
  undo.push_back([resource, old] { ::setrlimit(resource, &old); });
  if (resource == RLIMIT_FSIZE) {
    // As the host's start sees to in the program: a write past the limit fails, it never kills.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    undo.push_back([previous] { std::signal(SIGXFSZ, previous); });
  }
  return true;
}

bool ReadOnlyFile(std::vector<std::function<void()>>& undo) {
  std::ofstream("MO-ZARN.APP") << "old";
  if (::geteuid() != 0) return ::chmod("MO-ZARN.APP", 0444) == 0;
  // Permission bits do not stop root; the immutable flag does.
  const int fd = ::open("MO-ZARN.APP", O_RDONLY);
  int flags = 0;
  const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (set) {
    undo.push_back([fd, flags]() mutable {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      ::close(fd);
    });
  } else if (fd >= 0) {
    ::close(fd);
  }
  return set;
}

bool NoFreeDescriptor(std::vector<std::function<void()>>& undo) {
  const int lowest = ::open("/dev/null", O_RDONLY);
  if (lowest < 0) return false;
  ::close(lowest);
  return Limit(undo, RLIMIT_NOFILE, static_cast<rlim_t>(lowest));
}

const Refusal kRefusals[] = {
    {"ReadOnlyFile", ReadOnlyFile, ErrorNumber::PathFileAccessError, {}},
    {"DirectoryOfThatName",
     [](auto&) { return fs::create_directory("MO-ZARN.APP"); },
     ErrorNumber::PathFileAccessError,
     {}},
    {"ReadOnlyFileSystem",
     [](auto& undo) { return MountTmpfs(undo, MS_RDONLY, "size=64k"); },
     ErrorNumber::PermissionDenied,
     {}},
    {"NoFreeDescriptor", NoFreeDescriptor, ErrorNumber::TooManyFiles, {}},
    {"FullMedium", [](auto& undo) { return MountTmpfs(undo, 0, "size=4k"); }, ErrorNumber::DiskFull,
     4096},
    {"FileSizeLimit", [](auto& undo) { return Limit(undo, RLIMIT_FSIZE, 1000); },
     ErrorNumber::DiskFull, 1000},
};

TEST_P(ApplicationFileRefusalTest, EndsWithItsRunTimeError) {
  const Refusal& r = GetParam();
  fs::create_directory("reference");
  fs::current_path("reference");
  ASSERT_EQ(Write(Long()), std::nullopt);
  const std::string complete = FileBytes("MO-ZARN.APP");
  fs::current_path("..");

  if (!r.make(undo_)) GTEST_SKIP() << "this machine cannot make the condition";
  EXPECT_EQ(Write(Long()), r.error);
  if (r.kept) {
    EXPECT_EQ(FileBytes("MO-ZARN.APP"), complete.substr(0, *r.kept));
  }
}

// The open and each line are statements of their own, so their failures report apart.
TEST_F(ApplicationFileTest, TheOpenAndAWriteFailAtStatementsOfTheirOwn) {
  Statement open;
  ApplicationAnswers badName = Long();
  badName.fileName = "m.-ZARN.APP";
  ASSERT_EQ(Write(badName, &open), ErrorNumber::BadFileName);
  Statement write;
  if (!Limit(undo_, RLIMIT_FSIZE, 1000)) GTEST_SKIP() << "no file-size limit here";
  ASSERT_EQ(Write(Long(), &write), ErrorNumber::DiskFull);
  EXPECT_STREQ(open.file, write.file);
  EXPECT_NE(open.line, write.line);
}

INSTANTIATE_TEST_SUITE_P(Real, ApplicationFileRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// What can be seen of the object at a name without following it.
struct ObjectState {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, links = 0;
  unsigned mode = 0;
  std::int64_t size = 0, modifiedNs = 0;
  std::string target;  // of a symbolic link
  std::string bytes;   // of a regular file
  bool operator==(const ObjectState&) const = default;
};

void PrintTo(const ObjectState& o, std::ostream* os) {
  *os << (o.exists ? "" : "nothing: ") << "inode " << o.inode << " mode " << std::oct << o.mode
      << std::dec << " links " << o.links << " size " << o.size << " target '" << o.target
      << "' bytes '" << o.bytes << "'";
}

ObjectState StateOf(const fs::path& name) {
  ObjectState o;
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return o;
  o = {true,
       st.st_dev,
       st.st_ino,
       st.st_nlink,
       st.st_mode,
       st.st_size,
       st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
       {},
       {}};
  if (S_ISLNK(st.st_mode)) o.target = fs::read_symlink(name).string();
  if (S_ISREG(st.st_mode)) o.bytes = FileBytes(name);
  return o;
}

// An object another user could leave at the application file's name, in a current directory
// beside which lies a victim file.
struct Planted {
  const char* name;
  // Makes MO-ZARN.APP; false when this machine cannot.
  std::function<bool(std::vector<std::function<void()>>& undo)> plant;
};

void PrintTo(const Planted& p, std::ostream* os) {
  *os << p.name;
}

class ApplicationFilePlantedTest : public ApplicationFileTest,
                                   public ::testing::WithParamInterface<Planted> {};

bool Link(const char* target) {
  return ::symlink(target, "MO-ZARN.APP") == 0;
}

// A descriptor the test holds until the end.
bool Held(std::vector<std::function<void()>>& undo, int fd) {
  if (fd < 0) return false;
  undo.push_back([fd] { ::close(fd); });
  return true;
}

bool FifoWithAReader(std::vector<std::function<void()>>& undo) {
  return ::mkfifo("MO-ZARN.APP", 0666) == 0 &&
         Held(undo, ::open("MO-ZARN.APP", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool Socket(std::vector<std::function<void()>>& undo) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!Held(undo, fd)) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "MO-ZARN.APP");
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Only root may make device nodes, and some mounts refuse to open them at all.
bool Device(unsigned major, unsigned minor) {
  return ::mknod("MO-ZARN.APP", S_IFCHR | 0666, makedev(major, minor)) == 0;
}

const Planted kPlanted[] = {
    {"LinkToAFileOutside", [](auto&) { return Link("../victim.txt"); }},
    {"DanglingLink", [](auto&) { return Link("../absent.txt"); }},
    {"LinkToDevNull", [](auto&) { return Link("/dev/null"); }},
    {"LinkToADirectory", [](auto&) { return Link(".."); }},
    {"SecondHardLink", [](auto&) { return ::link("../victim.txt", "MO-ZARN.APP") == 0; }},
    {"Fifo", [](auto&) { return ::mkfifo("MO-ZARN.APP", 0666) == 0; }},
    {"FifoWithAReader", FifoWithAReader},
    {"Socket", Socket},
    {"DeviceNode", [](auto&) { return Device(1, 3); }},          // /dev/null's numbers
    {"DeviceWithoutAUnit", [](auto&) { return Device(0, 0); }},  // no driver behind it
};

// Each is refused before anything is written, and the object, the victim and the directories
// are as they were.
TEST_P(ApplicationFilePlantedTest, IsRefusedAndLeftAsItWas) {
  std::ofstream("victim.txt", std::ios::binary) << "victim";
  fs::create_directory("run");
  fs::current_path("run");
  if (!GetParam().plant(undo_)) GTEST_SKIP() << "this machine cannot make it";
  const auto listing = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  const ObjectState object = StateOf("MO-ZARN.APP");
  const ObjectState victim = StateOf("../victim.txt");

  EXPECT_EQ(Write(Example()), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(StateOf("MO-ZARN.APP"), object);
  EXPECT_EQ(StateOf("../victim.txt"), victim);
  EXPECT_EQ(victim.bytes, "victim");
  EXPECT_EQ(listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Real, ApplicationFilePlantedTest, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
