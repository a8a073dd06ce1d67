#include "application/Options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zarn {

const char* const kUsage =
    "usage: zarnapp [--baud N] [--charset utf8|cp437] [--color 16|256|truecolor]\n"
    "       zarnapp --door FILE [--telnet] [door options] [--baud N] [--charset utf8|cp437]\n"
    "       zarnapp --telnet [door options] [--baud N] [--charset utf8|cp437]\n"
    "       zarnapp door options [--baud N] [--charset utf8|cp437] [--color MODE]\n"
    "       zarnapp --help | --version\n"
    "\n"
    "Asks the zarn membership questions and writes the answers to XX-ZARN.APP in the\n"
    "current directory (XX: the handle abbreviation). It draws with ANSI sequences, so it\n"
    "refuses a dumb terminal (TERM=dumb) with exit status 2.\n"
    "\n"
    "  --baud N        console speed in bits per second for the drawings (default 14400;\n"
    "                  0 draws at once)\n"
    "  --charset SET   utf8 or cp437: how glyphs are sent to the terminal (default: utf8;\n"
    "                  cp437 when TERM is ansi, ansi-bbs, ansi.sys, pcansi* or syncterm*,\n"
    "                  and to a door's caller over a socket or pipe unless a telnet client\n"
    "                  without a drop file reports an xterm-style terminal type)\n"
    "  --color MODE    16, 256 or truecolor (default: truecolor when COLORTERM is truecolor\n"
    "                  or 24bit, else 256 when TERM names 256 colours, else 16)\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "As a BBS door it serves the caller a board hands it: the drop file says who calls and\n"
    "where the connection is, and the application lands in a spool under a name of its own.\n"
    "\n"
    "  --door FILE     the board's drop file, DOOR32.SYS or DOOR.SYS\n"
    "  --telnet        speak telnet on the connection (always with a DOOR32.SYS socket);\n"
    "                  without --door: a caller on standard input and output, node 0, drawn\n"
    "                  for the terminal type the client reports\n"
    "door options (alone: a caller on this terminal, such as an SSH forced command):\n"
    "  --spool DIR     where applications land (default: the current directory)\n"
    "  --log FILE      append a line for each session's start and end to FILE\n"
    "  --idle MINUTES  end a session when no key comes for this long (default 10;\n"
    "                  0: never; fractions such as 0.5 are taken)\n"
    "  --max-minutes MINUTES\n"
    "                  end every session after this long (default 60; 0: never); the\n"
    "                  drop file's time left ends it sooner\n"
    "  --on-application COMMAND\n"
    "                  run COMMAND for each application kept, with the application's and\n"
    "                  its record's paths added as arguments (no shell: split at blanks)\n";

namespace {

bool parseBaud(std::string_view text, long& baud) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, baud);
  return ec == std::errc() && ptr == end && baud >= 0 && baud <= 100'000'000;
}

// A decimal number of minutes ("10", "0.5") as whole seconds, rounded; 0 is no limit. At most
// a day, and a limit is at least a second.
bool parseMinutes(std::string_view text, std::optional<std::chrono::seconds>& limit) {
  constexpr int kPlaces = 6;  // the finest fraction taken: millionths of a minute
  constexpr long long kScale = 1'000'000;
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string fraction(dot == text.npos ? "" : text.substr(dot + 1));
  const auto digits = [](std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || whole.size() > 4) return false;
  if (dot != text.npos && (!digits(fraction) || fraction.size() > kPlaces)) return false;
  fraction.resize(kPlaces, '0');
  long long scaled = 0;  // the minutes times kScale
  for (const char c : std::string(whole) + fraction) scaled = scaled * 10 + (c - '0');
  if (scaled > 1440 * kScale) return false;
  const long long seconds = (scaled * 60 + kScale / 2) / kScale;
  if (scaled > 0 && seconds == 0) return false;
  limit = scaled == 0 ? std::nullopt : std::optional(std::chrono::seconds(seconds));
  return true;
}

Options invalid(std::string message) {
  Options o;
  o.action = Options::Action::Invalid;
  o.error = std::move(message);
  return o;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const bool forDoor =
        arg == "--spool" || arg == "--log" || arg == "--idle" || arg == "--max-minutes" ||
        arg == "--on-application";
    const bool takesValue =
        forDoor || arg == "--baud" || arg == "--charset" || arg == "--color" || arg == "--door";
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) return invalid("option " + std::string(arg) + " needs a value");
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      return invalid("option " + std::string(arg) + " takes no value");
    }
    if (forDoor) o.doorOptionGiven = true;
    // A path or a command that is empty names nothing.
    if ((forDoor || arg == "--door") && arg != "--idle" && arg != "--max-minutes" &&
        value.empty())
      return invalid("option " + std::string(arg) + " needs a value");
    if (arg == "--help") {
      o.action = Options::Action::Help;
    } else if (arg == "--version") {
      o.action = Options::Action::Version;
    } else if (arg == "--baud") {
      if (!parseBaud(value, o.host.baud)) return invalid("bad --baud value: " + std::string(value));
    } else if (arg == "--charset") {
      if (value == "utf8")
        o.host.charset = KeyDecoder::Charset::Utf8;
      else if (value == "cp437")
        o.host.charset = KeyDecoder::Charset::Cp437;
      else
        return invalid("bad --charset value: " + std::string(value));
    } else if (arg == "--color") {
      if (value == "16")
        o.host.colour = ColourMode::Ansi16;
      else if (value == "256")
        o.host.colour = ColourMode::Palette256;
      else if (value == "truecolor")
        o.host.colour = ColourMode::TrueColour;
      else
        return invalid("bad --color value: " + std::string(value));
    } else if (arg == "--door") {
      o.dropFile = value;
    } else if (arg == "--telnet") {
      o.telnet = true;
    } else if (arg == "--spool") {
      o.door.spoolDirectory = value;
    } else if (arg == "--log") {
      o.logFile = value;
    } else if (arg == "--idle") {
      if (!parseMinutes(value, o.idleLimit))
        return invalid("bad --idle value: " + std::string(value));
    } else if (arg == "--max-minutes") {
      if (!parseMinutes(value, o.sessionLimit))
        return invalid("bad --max-minutes value: " + std::string(value));
    } else if (arg == "--on-application") {
      o.door.onApplication = value;
    } else {
      return invalid("unknown option: " + std::string(argv[i]));
    }
  }
  return o;
}

}  // namespace zarn
