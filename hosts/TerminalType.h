#pragma once
#include <optional>
#include <string_view>

#include "core/KeyDecoder.h"
#include "core/Renderer.h"

namespace zarn {

// What a terminal's name tells of it: TERM for the user's own terminal, the terminal type a
// telnet client reports for a caller's. Names are compared without regard to case (telnet
// clients often send them in capitals).
enum class TerminalFamily {
  Dumb,    // "dumb": cannot show the screen at all
  Bbs,     // a BBS terminal that takes raw CP437: "ansi", "ansi-bbs", "ansi.sys", "pcansi*",
           // "syncterm*"
  Modern,  // a terminal emulator that takes UTF-8: "xterm*", "rxvt*", "screen*", "tmux*", "linux*"
           // ...
  Unlisted,  // any other name, or none
};
TerminalFamily FamilyOf(std::string_view name);

// How to speak to the user's terminal that TERM and COLORTERM describe, what the options ask for
// first: UTF-8 unless TERM names a BBS terminal; colours in 24 bits when COLORTERM says
// "truecolor" or "24bit", from the 256-colour palette when TERM says "256color", else the 16
// ANSI colours (always those on a BBS terminal). None for a dumb terminal. An unlisted, unset or
// empty TERM is taken as a modern terminal.
std::optional<RenderOptions> ChooseRendering(std::optional<KeyDecoder::Charset> charset,
                                             std::optional<ColourMode> colour,
                                             std::string_view term, std::string_view colorterm);

// How to speak to a telnet caller's terminal of the type its client reported (empty: none), what
// the options ask for first: a modern terminal gets UTF-8 and the modern profile, in the 256
// colours when its type says "256color"; a BBS terminal, an unlisted type or none gets raw CP437
// and the BBS profile. None for a dumb terminal.
std::optional<RenderOptions> ChooseCallerRendering(std::optional<KeyDecoder::Charset> charset,
                                                   std::optional<ColourMode> colour,
                                                   std::string_view terminalType);

// The charset a rendering sends glyphs in, which is also the one keys come in.
KeyDecoder::Charset CharsetOf(const RenderOptions& render);

}  // namespace zarn
