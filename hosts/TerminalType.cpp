#include "hosts/TerminalType.h"

#include <algorithm>
#include <array>
#include <string>

namespace zarn {

namespace {

struct Name {
  std::string_view text;
  bool prefix;  // any name that begins with it
};

constexpr std::array kBbsNames{
    Name{"ansi", false},  Name{"ansi-bbs", false}, Name{"ansi.sys", false},
    Name{"pcansi", true}, Name{"syncterm", true},
};
constexpr std::array kModernNames{
    Name{"xterm", true},   Name{"rxvt", true},      Name{"screen", true},  Name{"tmux", true},
    Name{"linux", true},   Name{"putty", true},     Name{"konsole", true}, Name{"gnome", true},
    Name{"vte", true},     Name{"alacritty", true}, Name{"kitty", true},   Name{"foot", true},
    Name{"wezterm", true}, Name{"iterm", true},     Name{"mintty", true},  Name{"st", false},
    Name{"st-", true},
};

std::string Lower(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

template <std::size_t N>
bool Listed(const std::array<Name, N>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [name](const Name& n) {
    return n.prefix ? name.starts_with(n.text) : name == n.text;
  });
}

bool Names256Colours(std::string_view name) {
  return Lower(name).find("256color") != std::string::npos;
}

}  // namespace

TerminalFamily FamilyOf(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "dumb") return TerminalFamily::Dumb;
  if (Listed(kBbsNames, lower)) return TerminalFamily::Bbs;
  if (Listed(kModernNames, lower)) return TerminalFamily::Modern;
  return TerminalFamily::Unlisted;
}

std::optional<RenderOptions> ChooseRendering(std::optional<KeyDecoder::Charset> charset,
                                             std::optional<ColourMode> colour,
                                             std::string_view term, std::string_view colorterm) {
  const TerminalFamily family = FamilyOf(term);
  if (family == TerminalFamily::Dumb) return std::nullopt;
  const bool bbs = family == TerminalFamily::Bbs;
  RenderOptions render;
  render.utf8 = charset.value_or(bbs ? KeyDecoder::Charset::Cp437 : KeyDecoder::Charset::Utf8) ==
                KeyDecoder::Charset::Utf8;
  if (colour) {
    render.colour = *colour;
  } else if (bbs) {
    render.colour = ColourMode::Ansi16;
  } else if (colorterm == "truecolor" || colorterm == "24bit") {
    render.colour = ColourMode::TrueColour;
  } else if (Names256Colours(term)) {
    render.colour = ColourMode::Palette256;
  }
  if (Lower(term) == "linux") render.profile = Profile::LinuxConsole;
  return render;
}

std::optional<RenderOptions> ChooseCallerRendering(std::optional<KeyDecoder::Charset> charset,
                                                   std::optional<ColourMode> colour,
                                                   std::string_view terminalType) {
  const TerminalFamily family = FamilyOf(terminalType);
  if (family == TerminalFamily::Dumb) return std::nullopt;
  const bool modern = family == TerminalFamily::Modern;
  RenderOptions render;
  if (!modern) render.profile = Profile::Bbs;
  render.utf8 = charset.value_or(modern ? KeyDecoder::Charset::Utf8 : KeyDecoder::Charset::Cp437) ==
                KeyDecoder::Charset::Utf8;
  if (modern) {
    render.colour = colour.value_or(Names256Colours(terminalType) ? ColourMode::Palette256
                                                                  : ColourMode::Ansi16);
    if (Lower(terminalType) == "linux") render.profile = Profile::LinuxConsole;
  }
  return render;
}

KeyDecoder::Charset CharsetOf(const RenderOptions& render) {
  return render.utf8 ? KeyDecoder::Charset::Utf8 : KeyDecoder::Charset::Cp437;
}

}  // namespace zarn
