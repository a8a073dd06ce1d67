// The drop-file parser on any bytes. A file reads the same with LF and with CR LF line ends. A
// fault is told in one short line of printable ASCII: the message is built from the parser's own
// words and line numbers, never from what the file holds, so nothing a board or a caller wrote
// reaches the log or the sysop's terminal through it. What is parsed has texts without line
// ends or blanks around them, in valid UTF-8, a handle only for a telnet caller, minutes left
// within a day, and a line rate only for a serial caller. Each input is read under each of the
// names that tell a format, and under a name that tells none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "application/DropFile.h"
#include "core/Utf8.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {

// The longest message the parser has: "neither DOOR32.SYS (...) nor DOOR.SYS (...)", 88
// characters. Every other one is shorter, with its line number (at most 52) in it.
constexpr std::size_t kLongestMessage = 88;
constexpr int kMinutesInADay = 24 * 60;

// The bytes with every run of CRs before an LF taken out: LF line ends only.
std::string WithLf(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\n')
      while (!out.empty() && out.back() == '\r') out.pop_back();
    out += c;
  }
  return out;
}

std::string WithCrLf(std::string_view lf) {
  std::string out;
  for (const char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void CheckMessage(const std::string& message) {
  check(!message.empty(), "a fault says what it is");
  check(message.size() <= kLongestMessage, "a fault's message is short");
  for (const char c : message)
    check(c >= 0x20 && c < 0x7F, "a fault's message is printable ASCII, on one line");
}

void CheckText(const std::string& text) {
  check(text.find('\n') == std::string::npos, "a text holds no line end");
  check(Utf8::IsValid(text), "a text is UTF-8");
  constexpr std::string_view kBlanks = " \t";
  check(text.empty() || (kBlanks.find(text.front()) == std::string_view::npos &&
                         kBlanks.find(text.back()) == std::string_view::npos),
        "a text has no blanks around it");
}

void CheckParsed(const DropFile& d) {
  for (const std::string* text : {&d.bbsName, &d.realName, &d.userHandle}) CheckText(*text);
  // A telnet caller's handle is what the board wrote (0 or less: none it could give).
  check(d.comm == DropFile::Comm::Telnet || d.commHandle == -1, "a handle for a telnet caller only");
  check(!d.minutesLeft || (*d.minutesLeft >= 0 && *d.minutesLeft <= kMinutesInADay),
        "minutes left within a day");
  check(!d.lineRate ||
            (d.comm == DropFile::Comm::Serial && *d.lineRate >= 300 && *d.lineRate <= 57'600),
        "a line rate for a serial caller only, at a serial line's rate");
  check(!d.userHandle.empty() || d.realName.empty(), "no blank handle beside a real name");
  check(d.node >= 0 && d.userRecord >= 0, "node and user record are not negative");
}

void CheckResult(const Refusable<DropFile>& parsed) {
  if (const Refusal* refusal = RefusalOf(parsed))
    CheckMessage(refusal->why);
  else
    CheckParsed(std::get<DropFile>(parsed));
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"", "DOOR32.SYS", "DORINFOA.DEF", "DORINFO.DEF", "CHAIN.TXT"}) {
    const DropFileSource source{.name = name, .environmentNode = 4};
    CheckResult(ParseDropFile(bytes, source));
    const std::string lf = WithLf(bytes);
    const Refusable<DropFile> parsed = ParseDropFile(lf, source);
    check(ParseDropFile(WithCrLf(lf), source) == parsed,
          "the same with LF and with CR LF line ends");
    CheckResult(parsed);
  }
  return 0;
}
