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

// What is known of a terminal, each field from where it is told.
struct TerminalFacts {
  // The options: `--charset` and `--color`.
  std::optional<KeyDecoder::Charset> charset{};
  std::optional<ColourMode> colour{};
  // A board's drop file names an emulation the session starts on (ANSI): the caller's terminal
  // is a BBS terminal, whatever TERM says (on a board's pseudo-terminal TERM is the board's
  // choice, not the caller's).
  bool dropFileEmulation = false;
  // The terminal type a telnet client reported (empty: none), when one was awaited.
  std::optional<std::string_view> terminalType{};
  // TERM and COLORTERM, on the user's own terminal (unset: empty).
  std::optional<std::string_view> term{};
  std::string_view colorterm{};
};

// How to speak to the terminal, from what is known of it, in this order: the options first
// (the charset, and the colours up to the deepest the profile takes), then a drop file's
// emulation, then a telnet terminal type, then TERM; with none of these, a caller's BBS
// terminal. None for a dumb terminal, whatever is asked.
//   A drop file's emulation: the BBS profile in raw CP437.
//   A telnet terminal type: a modern terminal gets the modern profile in UTF-8, in the 256
//   colours when its type says "256color"; a BBS terminal or an unlisted type gets the BBS
//   profile in raw CP437.
//   TERM: a BBS terminal gets the BBS profile in raw CP437; any other the modern profile (the
//   Linux console's for "linux") in UTF-8, with colours in 24 bits when COLORTERM says
//   "truecolor" or "24bit", from the 256-colour palette when TERM says "256color", else the 16
//   ANSI colours. An unlisted or empty TERM is taken as a modern terminal.
std::optional<RenderOptions> ChooseRendering(const TerminalFacts& facts);

// The charset a rendering sends glyphs in, which is also the one keys come in.
KeyDecoder::Charset CharsetOf(const RenderOptions& render);

}  // namespace zarn
