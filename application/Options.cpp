#include "application/Options.h"

#include <charconv>
#include <string_view>

const char* const kUsage =
    "usage: zarnapp [--baud N] [--charset utf8|cp437] [--color 16|256|truecolor]\n"
    "       zarnapp --help | --version\n"
    "\n"
    "Asks the zarn membership questions and writes the answers to XX-ZARN.APP in the\n"
    "current directory (XX: the handle abbreviation). It draws with ANSI sequences, so it\n"
    "refuses a dumb terminal (TERM=dumb) with exit status 2.\n"
    "\n"
    "  --baud N        console speed in bits per second for the drawings (default 14400;\n"
    "                  0 draws at once)\n"
    "  --charset SET   utf8 or cp437: how glyphs are sent to the terminal (default: utf8;\n"
    "                  cp437 when TERM is ansi, ansi-bbs, ansi.sys, pcansi* or syncterm*)\n"
    "  --color MODE    16, 256 or truecolor (default: truecolor when COLORTERM is truecolor\n"
    "                  or 24bit, else 256 when TERM names 256 colours, else 16)\n"
    "  --help          show this text\n"
    "  --version       show the version\n";

namespace {

bool parseBaud(std::string_view text, long& baud) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, baud);
  return ec == std::errc() && ptr == end && baud >= 0 && baud <= 100'000'000;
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
    const bool takesValue = arg == "--baud" || arg == "--charset" || arg == "--color";
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) return invalid("option " + std::string(arg) + " needs a value");
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      return invalid("option " + std::string(arg) + " takes no value");
    }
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
    } else {
      return invalid("unknown option: " + std::string(argv[i]));
    }
  }
  return o;
}
