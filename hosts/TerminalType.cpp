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

std::optional<RenderOptions> ChooseRendering(const TerminalFacts& facts) {
  RenderOptions render;
  const auto profile = [&render](Profile p) {
    render.profile = p;
    render.utf8 = RowOf(p).utf8;
  };
  // The profile of a name that is a modern terminal's.
  const auto modern = [](std::string_view name) {
    return Lower(name) == "linux" ? Profile::LinuxConsole : Profile::Modern;
  };
  if (facts.dropFileEmulation) {
    profile(Profile::Bbs);
  } else if (facts.terminalType) {
    const TerminalFamily family = FamilyOf(*facts.terminalType);
    if (family == TerminalFamily::Dumb) return std::nullopt;
    if (family == TerminalFamily::Modern) {
      profile(modern(*facts.terminalType));
      if (Names256Colours(*facts.terminalType)) render.colour = ColourMode::Palette256;
    } else {
      profile(Profile::Bbs);
    }
  } else if (facts.term) {
    const TerminalFamily family = FamilyOf(*facts.term);
    if (family == TerminalFamily::Dumb) return std::nullopt;
    if (family == TerminalFamily::Bbs) {
      profile(Profile::Bbs);
    } else {
      profile(modern(*facts.term));
      if (facts.colorterm == "truecolor" || facts.colorterm == "24bit") {
        render.colour = ColourMode::TrueColour;
      } else if (Names256Colours(*facts.term)) {
        render.colour = ColourMode::Palette256;
      }
    }
  } else {
    profile(Profile::Bbs);
  }
  if (facts.charset) render.utf8 = *facts.charset == KeyDecoder::Charset::Utf8;
  if (facts.colour) render.colour = *facts.colour;
  render.colour = std::min(render.colour, RowOf(render.profile).deepestColour);
  return render;
}

KeyDecoder::Charset CharsetOf(const RenderOptions& render) {
  return render.utf8 ? KeyDecoder::Charset::Utf8 : KeyDecoder::Charset::Cp437;
}

}  // namespace zarn
