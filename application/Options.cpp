#include "application/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "hosts/HttpRequest.h"

namespace zarn {

namespace {

constexpr std::string_view kSynopsis =
    "usage: zarnapp [--baud N] [--charset utf8|cp437] [--color 16|256|truecolor]\n"
    "       zarnapp --door FILE [--telnet] [door options] [--baud N] [--charset utf8|cp437]\n"
    "       zarnapp --telnet [door options] [--baud N] [--charset utf8|cp437]\n"
    "       zarnapp --websocket [--origin URL[,URL...]] [door options] [--baud N]\n"
    "       zarnapp door options [--baud N] [--charset utf8|cp437] [--color MODE]\n"
    "       zarnapp --help | --version\n"
    "\n"
    "Asks the zarn membership questions and writes the answers to XX-ZARN.APP in the\n"
    "current directory (XX: the handle abbreviation). It draws with ANSI sequences, so it\n"
    "refuses a dumb terminal (TERM=dumb) with exit status 2.\n"
    "\n";

// Where an option stands in the usage. A door option given alone also makes a door session.
enum class Group : std::uint8_t { General, Door, DoorOption };

// What the usage says before each group's options.
constexpr std::string_view kGroupHeadings[] = {
    "",
    "\n"
    "As a BBS door it serves the caller a board hands it: the drop file says who calls and\n"
    "where the connection is, and the application lands in a spool under a name of its own.\n"
    "\n",
    "door options (alone: a caller on this terminal, such as an SSH forced command):\n",
};
static_assert(std::size(kGroupHeadings) == static_cast<std::size_t>(Group::DoorOption) + 1);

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

Refusal Bad(std::string_view name, std::string_view value) {
  return Refusal{"bad " + std::string(name) + " value: " + std::string(value)};
}

// A path or a command: an empty one names nothing.
Check SetText(std::string& field, std::string_view name, std::string_view value) {
  if (value.empty()) return Refusal{"option " + std::string(name) + " needs a value"};
  field = value;
  return std::nullopt;
}

// One option: its name, whether it takes a value, its group, its lines in the usage, and how it
// is applied to the options (refused with one line that says what was wrong).
struct OptionRow {
  std::string_view name;
  bool takesValue;
  Group group;
  std::string_view usage;
  Check (*apply)(Options& o, std::string_view name, std::string_view value);
};

constexpr OptionRow kOptions[] = {
    {"--baud", true, Group::General,
     "  --baud N        console speed in bits per second for the drawings (default 14400;\n"
     "                  0 draws at once)\n",
     [](Options& o, std::string_view name, std::string_view value) -> Check {
       if (!parseBaud(value, o.host.baud)) return Bad(name, value);
       o.baudGiven = true;
       return std::nullopt;
     }},
    {"--charset", true, Group::General,
     "  --charset SET   utf8 or cp437: how glyphs are sent to the terminal (default: utf8;\n"
     "                  cp437 when TERM is ansi, ansi-bbs, ansi.sys, pcansi* or syncterm*,\n"
     "                  and to a door's caller over a socket or pipe unless a telnet client\n"
     "                  without a drop file reports an xterm-style terminal type)\n",
     [](Options& o, std::string_view name, std::string_view value) -> Check {
       if (value == "utf8")
         o.host.charset = KeyDecoder::Charset::Utf8;
       else if (value == "cp437")
         o.host.charset = KeyDecoder::Charset::Cp437;
       else
         return Bad(name, value);
       return std::nullopt;
     }},
    {"--color", true, Group::General,
     "  --color MODE    16, 256 or truecolor (default: truecolor when COLORTERM is truecolor\n"
     "                  or 24bit, else 256 when TERM names 256 colours, else 16)\n",
     [](Options& o, std::string_view name, std::string_view value) -> Check {
       if (value == "16")
         o.host.colour = ColourMode::Ansi16;
       else if (value == "256")
         o.host.colour = ColourMode::Palette256;
       else if (value == "truecolor")
         o.host.colour = ColourMode::TrueColour;
       else
         return Bad(name, value);
       return std::nullopt;
     }},
    {"--help", false, Group::General, "  --help          show this text\n",
     [](Options& o, std::string_view, std::string_view) -> Check {
       o.action = Options::Action::Help;
       return std::nullopt;
     }},
    {"--version", false, Group::General, "  --version       show the version\n",
     [](Options& o, std::string_view, std::string_view) -> Check {
       o.action = Options::Action::Version;
       return std::nullopt;
     }},
    {"--door", true, Group::Door,
     "  --door FILE     the board's drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or\n"
     "                  CHAIN.TXT), or the node directory to find it in\n",
     [](Options& o, std::string_view name, std::string_view value) {
       return SetText(o.dropFile, name, value);
     }},
    {"--telnet", false, Group::Door,
     "  --telnet        speak telnet on the connection (always with a DOOR32.SYS socket);\n"
     "                  without --door: a caller on standard input and output, node 0, drawn\n"
     "                  for the terminal type the client reports\n",
     [](Options& o, std::string_view, std::string_view) -> Check {
       o.telnet = true;
       return std::nullopt;
     }},
    {"--websocket", false, Group::Door,
     "  --websocket     a browser's caller on standard input and output: its WebSocket\n"
     "                  upgrade request, then telnet inside binary frames\n",
     [](Options& o, std::string_view, std::string_view) -> Check {
       o.websocket = true;
       return std::nullopt;
     }},
    {"--origin", true, Group::Door,
     "  --origin URL[,URL...]\n"
     "                  with --websocket: take an upgrade only from a page of one of these\n"
     "                  origins (scheme://host[:port]), else 403; default: from any\n",
     [](Options& o, std::string_view name, std::string_view value) -> Check {
       o.origins.clear();
       for (std::size_t at = 0; at <= value.size();) {
         const std::size_t comma = std::min(value.find(',', at), value.size());
         const std::optional<std::string> origin = NormalOrigin(value.substr(at, comma - at));
         if (!origin) return Bad(name, value);
         o.origins.push_back(*origin);
         at = comma + 1;
       }
       return std::nullopt;
     }},
    {"--spool", true, Group::DoorOption,
     "  --spool DIR     where applications land (default: the current directory)\n",
     [](Options& o, std::string_view name, std::string_view value) {
       return SetText(o.door.spoolDirectory, name, value);
     }},
    {"--log", true, Group::DoorOption,
     "  --log FILE      append a line for each session's start and end to FILE\n",
     [](Options& o, std::string_view name, std::string_view value) {
       return SetText(o.logFile, name, value);
     }},
    {"--idle", true, Group::DoorOption,
     "  --idle MINUTES  end a session when no key comes for this long (default 10;\n"
     "                  0: never; fractions such as 0.5 are taken)\n",
     [](Options& o, std::string_view name, std::string_view value) -> Check {
       if (!parseMinutes(value, o.idleLimit)) return Bad(name, value);
       return std::nullopt;
     }},
    {"--max-minutes", true, Group::DoorOption,
     "  --max-minutes MINUTES\n"
     "                  end every session after this long (default 60; 0: never); the\n"
     "                  drop file's time left ends it sooner\n",
     [](Options& o, std::string_view name, std::string_view value) -> Check {
       if (!parseMinutes(value, o.sessionLimit)) return Bad(name, value);
       return std::nullopt;
     }},
    {"--on-application", true, Group::DoorOption,
     "  --on-application COMMAND\n"
     "                  run COMMAND for each application kept, with the application's and\n"
     "                  its record's paths added as arguments (no shell: split at blanks)\n",
     [](Options& o, std::string_view name, std::string_view value) {
       return SetText(o.door.onApplication, name, value);
     }},
};

const OptionRow* Find(std::string_view name) {
  const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                [name](const OptionRow& r) { return r.name == name; });
  return row == std::end(kOptions) ? nullptr : row;
}

std::string UsageText() {
  std::string text(kSynopsis);
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const Group group = kOptions[i].group;
    if (i == 0 || kOptions[i - 1].group != group)
      text += kGroupHeadings[static_cast<std::size_t>(group)];
    text += kOptions[i].usage;
  }
  return text;
}

}  // namespace

const std::string& Usage() {
  static const std::string usage = UsageText();
  return usage;
}

Refusable<Options> ParseOptions(int argc, const char* const* argv) {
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
    const OptionRow* row = Find(arg);
    const bool takesValue = row != nullptr && row->takesValue;
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) return Refusal{"option " + std::string(arg) + " needs a value"};
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      return Refusal{"option " + std::string(arg) + " takes no value"};
    }
    if (row == nullptr) return Refusal{"unknown option: " + std::string(argv[i])};
    if (row->group == Group::DoorOption) o.doorOptionGiven = true;
    if (Check refused = row->apply(o, row->name, value)) return *std::move(refused);
  }
  return o;
}

}  // namespace zarn
