#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ExampleRun.h"
#include "tests/support/TelnetWire.h"
#include "tests/support/VirtualTerminal.h"
#include "tests/support/WebSocketClient.h"

namespace zarn {

// The real zarnapp binary run in a pseudo-terminal of 80x25, its output read through libvterm.
// Every wait has a deadline; the child is killed when the harness goes away, and a failing
// test gets the screen it saw printed.

using namespace std::chrono_literals;

// The VGA colours as the program selects them in 16-colour mode (bright ones as 90-97).
namespace vga {
inline constexpr Colour black = Colour::indexed(0);
inline constexpr Colour brown = Colour::indexed(3);
inline constexpr Colour lightGrey = Colour::indexed(7);
inline constexpr Colour darkGrey = Colour::indexed(8);
inline constexpr Colour lightRed = Colour::indexed(9);
inline constexpr Colour white = Colour::indexed(15);
}  // namespace vga

struct TerminalCell {
  std::string text;  // UTF-8; a blank for an empty cell
  Colour fg, bg;
  bool bold = false;
  bool operator==(const TerminalCell&) const = default;
};

// What the terminal shows: every cell, row by row, and the cursor.
struct ScreenImage {
  int rows = 0, cols = 0;
  std::vector<TerminalCell> cells;  // rows x cols
  CursorState cursor;
  const TerminalCell& at(int row, int col) const { return cells[(row - 1) * cols + (col - 1)]; }
};

// How the child ended: exactly one of code and signal is meaningful once it has ended.
struct ExitResult {
  bool ended = false;
  int code = -1;   // when it exited
  int signal = 0;  // when a signal killed it
  std::string describe() const;
};

// A door's caller in place of the terminal: the program's connection is a socket, and the
// harness is the caller's terminal at the other end.
struct CallerConnection {
  // The descriptor the program finds the connection on, as a DOOR32.SYS names it; -1: its
  // standard input and output.
  int handle = -1;
  // A socket to hand over as the connection, which the harness then closes on its side; -1:
  // a socket pair, the harness's terminal at the other end.
  int socket = -1;
  // The program speaks telnet: the terminal is shown the data without the commands.
  bool telnet = false;
  // The program speaks WebSocket with telnet inside, as a browser's caller: the harness sends
  // the upgrade request first, sends keys as masked binary frames, and shows the server's
  // binary frames' data through telnet.
  bool websocket = false;
  // The terminal shows bytes from 0x80 up as their CP437 glyphs; else it reads UTF-8.
  bool cp437 = true;
  // On standard input and output, standard error is the connection too (as inetd hands a
  // connection over); else a file "stderr".
  bool errorsToo = false;
};

struct Launch {
  std::vector<std::string> args = {"--baud", "0"};
  // Added to (or replacing entries of) the base environment: TERM=xterm (16 colours),
  // LANG/LC_ALL=C.UTF-8, HOME=the test directory, PATH; the sanitizer options pass through.
  std::vector<std::string> env;
  // Files in the test directory for redirected standard streams; empty: the terminal.
  std::string stdinFile;
  std::string stdoutFile;
  // No controlling terminal at all: a new session without a tty, stdin from stdinFile (or
  // /dev/null), stdout to stdoutFile (or a file "stdout"), stderr to a file "stderr".
  bool noTerminal = false;
  // Bytes shown on the terminal before the program starts, as a shell would leave it.
  std::string leftover;
  // RLIMIT_FSIZE for the child, in bytes (0: unlimited).
  long fileSizeLimit = 0;
  // Run as the unprivileged user "nobody" when the tests run as root, so that permission bits
  // hold for the program (the test directory and its files are then handed to that user).
  bool unprivileged = false;
  // Start with SIGHUP ignored, as under nohup.
  bool ignoreHangup = false;
  // Run under a stand-in shell that leads the session: the program gets a process group of its
  // own, made the foreground one, so the group is not orphaned and a stop really stops it. The
  // shell takes the terminal back at a stop and gives it again on continueInForeground().
  bool jobControl = false;
  // The program runs as a door for this caller, without a controlling terminal: standard
  // output to a file "stdout" unless the connection is on it, standard error to a file
  // "stderr". Keys typed go to the connection as they are (telnet commands included).
  std::optional<CallerConnection> caller;
  // The terminal is a BBS terminal: SGR 1 with a colour of 30-37 shows the bright one.
  bool boldIsBright = false;
};

class PtyScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr auto kDeadline = 10s;

  PtyScreen();                              // the program under test (ZARNAPP_BINARY)
  explicit PtyScreen(std::string program);  // makes a fresh working directory
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  void start(const Launch& launch = {});
  const std::filesystem::path& dir() const { return dir_; }

  // Keys as the terminal would send them, written to the master.
  void type(std::string_view bytes);
  // Types the bytes and waits until the program has read them all and waits for more.
  ::testing::AssertionResult typeAndWaitTaken(std::string_view bytes,
                                              std::chrono::milliseconds deadline = kDeadline);
  void signal(int sig);  // to the program
  // The terminal's window changes size (the program gets SIGWINCH).
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The terminal shows bytes that did not come from the program (as a terminal that clears
  // itself on a resize would).
  void showOnTerminal(std::string_view bytes);
  // The terminal goes away: the master is closed, the program's side hung up.
  void hangUp();
  // A caller's connection: reads it until the program's side is closed (every descriptor of it
  // in the program and what it started).
  ::testing::AssertionResult waitConnectionClosed(std::chrono::milliseconds deadline = kDeadline);

  // With Launch::jobControl: waits until the shell has seen the program stop, taken the
  // terminal back and said so on it.
  ::testing::AssertionResult waitStopped(std::chrono::milliseconds deadline = kDeadline);
  // The shell makes the program the foreground job again and continues it.
  void continueInForeground();

  // Reads the terminal until the predicate holds; false at the deadline or when the program
  // has ended and its output is drained without the predicate holding.
  ::testing::AssertionResult waitFor(const std::function<bool()>& predicate, std::string_view what,
                                     std::chrono::milliseconds deadline = kDeadline);
  ::testing::AssertionResult waitForText(int row, int col, std::string_view text,
                                         std::chrono::milliseconds deadline = kDeadline);
  // Waits until the line editor waits at `prompt` on the cursor's row: the row holds the
  // prompt followed by `typed` alone, and the visible cursor stands at index `cursorIndex` of
  // the typed text (-1: just after it).
  ::testing::AssertionResult waitForPrompt(std::string_view prompt, std::string_view typed = "",
                                           int cursorIndex = -1,
                                           std::chrono::milliseconds deadline = kDeadline);
  // Waits until the program is blocked reading its input (not sleeping or running), and reads
  // all it wrote before.
  ::testing::AssertionResult waitBlockedOnInput(std::chrono::milliseconds deadline = kDeadline);
  // Waits until the terminal shows `expected` at its top left, with the cursor where and as it
  // was if it was shown, and nothing in the cells around it on a larger terminal.
  ::testing::AssertionResult waitForScreen(const ScreenImage& expected, std::string_view what,
                                           std::chrono::milliseconds deadline = kDeadline);

  ExitResult waitExit(std::chrono::milliseconds deadline = kDeadline);

  // Screen, 1-based, at its current size. text() spans columns col..col+length-1.
  TerminalCell cell(int row, int col) const;
  std::string row(int row) const;  // all cells of the row, trailing blanks removed
  std::string text(int row, int col, int length) const;
  std::optional<int> findRow(std::string_view needle) const;  // first row containing it
  CursorState cursor() const;
  ScreenImage image() const;

  // Everything the program wrote to the terminal (for a caller: to the connection, telnet
  // commands included), and what the terminal's state says.
  const std::string& raw() const { return raw_; }
  // For a WebSocket caller, what its binary frames carried (telnet commands included).
  const std::string& callerData() const { return callerData_; }
  // The last setting of a private mode (25: cursor shown, 7: autowrap) in the raw bytes from
  // offset `since` on; none if they set none.
  std::optional<bool> privateModeSince(int mode, std::size_t since) const;
  bool cursorShownAtEnd() const;     // the last ?25 mode set in the raw bytes is "shown"
  bool autowrapOnAtEnd() const;      // the last ?7 mode set in the raw bytes is "on"
  bool renditionResetAtEnd() const;  // the pen is back to default colours, no attributes

  // The pty's termios and the file status flags of its slave side, before the program started
  // and now.
  const termios& termiosBefore() const { return termiosBefore_; }
  termios termiosNow() const;
  int statusFlagsBefore() const { return flagsBefore_; }
  int statusFlagsNow() const;

  std::string fileContents(const std::string& name) const;
  bool fileExists(const std::string& name) const;
  std::string dump() const;  // all rows and the cursor

 private:
  void drain(std::chrono::milliseconds wait);
  bool childAlive();
  void feed(const char* bytes, std::size_t length);
  void readShellReports();

  std::string program_;
  std::filesystem::path dir_;
  std::filesystem::path programCopy_;  // the program as the unprivileged user runs it
  VirtualTerminal term_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;          // the child: the program, or the shell it runs under
  pid_t programPid_ = -1;   // the process running the program: the child, or the shell's job
  int shellCommands_ = -1;  // to the stand-in shell
  int shellReports_ = -1;   // from it
  bool stopped_ = false;    // as the shell last reported
  int rows_ = kRows;
  int cols_ = kCols;
  ExitResult exit_;
  std::string raw_;
  termios termiosBefore_{};
  int flagsBefore_ = 0;
  bool noTerminal_ = false;
  bool connectionClosed_ = false;  // a read of a caller's connection found its end
  // The bytes that carry `keys` on the caller's connection.
  std::string onWire(std::string_view keys) const;

  std::optional<CallerConnection> caller_;
  telnet::DataReader telnetData_;
  std::string httpResponse_;  // a WebSocket's response so far, until its blank line
  std::unique_ptr<websocket::ServerFrames> serverFrames_;
  std::string callerData_;  // a WebSocket's data, its frames taken off
};

// Only the test programs are built with the path of the binary.
#ifdef ZARNAPP_BINARY
inline PtyScreen::PtyScreen() : PtyScreen(std::string(ZARNAPP_BINARY)) {}
#endif

bool SameTermios(const termios& a, const termios& b);
std::string DescribeTermios(const termios& t);

inline constexpr std::string_view kKeyBanner = ".[LiCK a KeY].";

// Waits for the key banner at `row`, columns 34-47, its highlight swept back to dark grey.
::testing::AssertionResult WaitForKeyBanner(PtyScreen& pty, int row,
                                            const Colour& darkGrey = vga::darkGrey);
// From the first key wait to the second: the key, then each answer typed at its prompt.
// Ends with the second key banner on the screen, not yet answered.
::testing::AssertionResult TypeQuestionnaire(PtyScreen& pty, const Answers& answers = {});

// Waits until the terminal shows nothing but one line asking to enlarge it, and no cursor.
::testing::AssertionResult WaitForEnlargeRequest(PtyScreen& pty);

// Where a run waits for the user: the first key wait, or the first answer with "mo" typed.
enum class WaitPoint { KeyWait, LineInput };
// Both wait points, as parameters of a test.
struct WaitPointCase {
  const char* name;
  WaitPoint point;
};
inline constexpr WaitPointCase kWaitPoints[] = {
    {"KeyWait", WaitPoint::KeyWait},
    {"LineInput", WaitPoint::LineInput},
};
inline void PrintTo(const WaitPointCase& c, std::ostream* os) {
  *os << c.name;
}
// Starts the program and waits until it is blocked at `point` with its screen read.
::testing::AssertionResult StartAndWaitAt(PtyScreen& pty, WaitPoint point,
                                          const Launch& launch = {});
// The run goes on from `point` as usual: the key ends the wait, or "th" completes the handle
// "moth" and the next question comes.
::testing::AssertionResult GoOnFrom(PtyScreen& pty, WaitPoint point);

}  // namespace zarn
