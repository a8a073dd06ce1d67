#include "core/KeyDecoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/Cp437.h"
#include "core/Utf8.h"

namespace zarn {

namespace {

using Charset = KeyDecoder::Charset;
using SK = SpecialKey;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kAllMods = kShift | kAlt | kCtrl;

// One unit of input: how many bytes it took (0: it needs more bytes first) and the key it
// stands for, if any. `overlong` marks a sequence cut off at kMaxSequence bytes.
struct Step {
  std::size_t used = 0;
  std::optional<Key> key;
  bool overlong = false;
};

constexpr Step kIncomplete{};

std::uint8_t at(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

bool isParam(std::uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool isIntermediate(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool isFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// How a lettered key's sequence begins: ESC [, ESC O, or the Linux console's ESC [ [.
enum Introducer : std::uint8_t { kCsi = 1, kSs3 = 2, kLinux = 4 };

struct Lettered {
  char final;
  std::uint8_t introducers;
  SK key;
  std::uint8_t mods;
};

// `CSI X` and `CSI 1;m X`, `SS3 X`, `CSI [ X`.
constexpr Lettered kLetteredKeys[] = {
    {'A', kCsi | kSs3, SK::Up, 0},
    {'B', kCsi | kSs3, SK::Down, 0},
    {'C', kCsi | kSs3, SK::Right, 0},
    {'D', kCsi | kSs3, SK::Left, 0},
    {'H', kCsi | kSs3, SK::Home, 0},
    {'F', kCsi | kSs3, SK::End, 0},
    {'E', kCsi | kSs3, SK::KeypadCentre, 0},
    {'G', kCsi, SK::KeypadCentre, 0},
    {'P', kCsi | kSs3, SK::F1, 0},
    {'Q', kCsi | kSs3, SK::F2, 0},
    {'R', kCsi | kSs3, SK::F3, 0},
    {'S', kCsi | kSs3, SK::F4, 0},
    {'Z', kCsi, SK::ShiftTab, 0},
    // BBS terminals.
    {'@', kCsi, SK::Insert, 0},
    {'K', kCsi, SK::End, 0},
    {'V', kCsi, SK::PageUp, 0},
    {'U', kCsi, SK::PageDown, 0},
    // VT100-style BBS terminals.
    {'t', kSs3, SK::F5, 0},
    {'u', kSs3, SK::F6, 0},
    {'v', kSs3, SK::F7, 0},
    {'l', kSs3, SK::F8, 0},
    {'w', kSs3, SK::F9, 0},
    {'x', kSs3, SK::F10, 0},
    // rxvt's Shift-arrows and Ctrl-arrows.
    {'a', kCsi, SK::Up, kShift},
    {'b', kCsi, SK::Down, kShift},
    {'c', kCsi, SK::Right, kShift},
    {'d', kCsi, SK::Left, kShift},
    {'a', kSs3, SK::Up, kCtrl},
    {'b', kSs3, SK::Down, kCtrl},
    {'c', kSs3, SK::Right, kCtrl},
    {'d', kSs3, SK::Left, kCtrl},
    // The Linux console.
    {'A', kLinux, SK::F1, 0},
    {'B', kLinux, SK::F2, 0},
    {'C', kLinux, SK::F3, 0},
    {'D', kLinux, SK::F4, 0},
    {'E', kLinux, SK::F5, 0},
};

struct Numbered {
  int number;
  SK key;
  std::uint8_t mods;
};

// `CSI n ~`, and rxvt's `CSI n $ ^ @`.
constexpr Numbered kNumberedKeys[] = {
    {1, SK::Home, 0},
    {2, SK::Insert, 0},
    {3, SK::Delete, 0},
    {4, SK::End, 0},
    {5, SK::PageUp, 0},
    {6, SK::PageDown, 0},
    {7, SK::Home, 0},
    {8, SK::End, 0},
    {11, SK::F1, 0},
    {12, SK::F2, 0},
    {13, SK::F3, 0},
    {14, SK::F4, 0},
    {15, SK::F5, 0},
    {17, SK::F6, 0},
    {18, SK::F7, 0},
    {19, SK::F8, 0},
    {20, SK::F9, 0},
    {21, SK::F10, 0},
    {23, SK::F11, 0},
    {24, SK::F12, 0},
    // rxvt sends Shift-F3 to Shift-F10 as the numbers after F12.
    {25, SK::F3, kShift},
    {26, SK::F4, kShift},
    {28, SK::F5, kShift},
    {29, SK::F6, kShift},
    {31, SK::F7, kShift},
    {32, SK::F8, kShift},
    {33, SK::F9, kShift},
    {34, SK::F10, kShift},
};

// kitty's codes for keys that have no character of their own (Unicode's private use area).
constexpr int kKittyFirst = 57344;
constexpr int kKittyLast = 63743;
constexpr int kKittyPrintScreen = 57361;
constexpr int kKittyPause = 57362;
constexpr int kKittyKeypadChars = 57399;  // KP_0 ... KP_SEPARATOR, as the characters they type
constexpr std::string_view kKeypadChars = "0123456789./*-+\r=,";
constexpr int kKittyKeypadKeys = 57417;  // KP_LEFT ... KP_BEGIN
constexpr SK kKeypadKeys[] = {SK::Left,   SK::Right,    SK::Up,          SK::Down,
                              SK::PageUp, SK::PageDown, SK::Home,        SK::End,
                              SK::Insert, SK::Delete,   SK::KeypadCentre};

Key special(SK k, std::uint8_t mods) {
  // Shift is part of what Shift-Tab is.
  if (k == SK::ShiftTab) mods = static_cast<std::uint8_t>(mods & ~kShift);
  return Key::of(k, mods);
}

std::optional<Key> lookUp(Introducer introducer, std::uint8_t final, std::uint8_t mods) {
  const auto* e = std::ranges::find_if(kLetteredKeys, [&](const Lettered& l) {
    return l.final == static_cast<char>(final) && (l.introducers & introducer);
  });
  if (e == std::end(kLetteredKeys)) return std::nullopt;
  return special(e->key, e->mods | mods);
}

std::optional<Key> lookUp(int number, std::uint8_t mods) {
  const auto* e = std::ranges::find(kNumberedKeys, number, &Numbered::number);
  if (e == std::end(kNumberedKeys)) return std::nullopt;
  return special(e->key, e->mods | mods);
}

// Alt held with a key: a character becomes Key::alt (a letter lower-cased), a special key
// gains kAlt.
std::optional<Key> withAlt(std::optional<Key> k) {
  if (!k) return k;
  if (k->kind == Key::Kind::Char || k->kind == Key::Kind::Text) {
    const std::uint8_t b = k->byte;
    return Key::alt(b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b);
  }
  if (k->kind == Key::Kind::Special) k->mods |= kAlt;
  return k;
}

// A character beyond ASCII is text, never a key's control byte, whatever its CP437 byte.
Key fromCodePoint(char32_t cp) {
  const auto b = Cp437::fromUnicode(cp);
  return b && *b != 0 ? Key::text(*b) : Key::refused();
}

// One UTF-8 character. An invalid sequence is refused as far as it is a valid beginning, so
// the byte that broke it is decoded afresh.
Step utf8(std::string_view s, bool atTimeout) {
  const Utf8::Step step = Utf8::Decode(s);
  switch (step.kind) {
    case Utf8::Step::Kind::Char:
      return {step.length, fromCodePoint(step.codePoint)};
    case Utf8::Step::Kind::Incomplete:
      return atTimeout ? Step{step.length, Key::refused()} : kIncomplete;
    case Utf8::Step::Kind::Invalid:
      break;
  }
  return {step.length, Key::refused()};
}

Step character(std::string_view s, bool atTimeout, Charset charset) {
  const std::uint8_t b = at(s, 0);
  if (b == 0x00) return {1, Key::of(SK::Ctrl2)};
  // Terminals send DEL for Backspace.
  if (b == 0x7F) return {1, Key::character(kBackspace)};
  if (b < 0x80 || charset == Charset::Cp437) return {1, Key::character(b)};
  return utf8(s, atTimeout);
}

// The parameters of a sequence: numbers separated by ';', each with ':' sub-parameters.
class Params {
 public:
  // False when the bytes are not just digits and separators (a private parameter string).
  bool parse(std::string_view bytes) {
    count_ = bytes.empty() ? 0 : 1;
    std::size_t sub = 0;
    for (const char c : bytes) {
      if (c >= '0' && c <= '9') {
        if (count_ <= kMax && sub < kSubMax) {
          int& v = values_[count_ - 1][sub];
          v = std::min(v * 10 + (c - '0'), kCap);
        }
      } else if (c == ';') {
        ++count_;
        sub = 0;
      } else if (c == ':') {
        ++sub;
      } else {
        return false;
      }
    }
    count_ = std::min(count_, kMax);
    return true;
  }
  std::size_t count() const { return count_; }
  // Parameter i (its sub-parameter sub); a missing or zero one is `fallback`.
  int param(std::size_t i, int fallback, std::size_t sub = 0) const {
    const int v = i < count_ && sub < kSubMax ? values_[i][sub] : 0;
    return v == 0 ? fallback : v;
  }

 private:
  static constexpr std::size_t kMax = 8;
  static constexpr std::size_t kSubMax = 4;
  static constexpr int kCap = 10'000'000;  // beyond any code point; keeps v * 10 in range
  std::array<std::array<int, kSubMax>, kMax> values_{};
  std::size_t count_ = 0;
};

// xterm's modifier parameter: 1 + the Shift, Alt and Ctrl bits (higher bits are ignored).
std::uint8_t modifiers(int m) {
  return static_cast<std::uint8_t>((m - 1) & kAllMods);
}

// Ctrl with a character key: the control byte a PC keyboard gives for it, if any.
std::optional<Key> controlKey(int code) {
  if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
    return Key::character(static_cast<std::uint8_t>(code & 0x1F));
  switch (code) {
    case '@':
    case '2':
    case ' ':
      return Key::of(SK::Ctrl2);
    case '[':
      return Key::character(0x1B);
    case '\\':
      return Key::character(0x1C);
    case ']':
      return Key::character(0x1D);
    case '^':
    case '6':
      return Key::character(0x1E);
    case '_':
    case '-':
      return Key::character(0x1F);
    default:
      return std::nullopt;
  }
}

// A key reported by its Unicode code (kitty's `CSI code;m u`, xterm's `CSI 27;m;code ~`).
// `shifted` is the character with Shift when the terminal reports it, else 0.
std::optional<Key> codeKey(int code, int shifted, std::uint8_t mods) {
  const bool ctrl = mods & kCtrl;
  const bool shift = mods & kShift;
  const int keypadChars = static_cast<int>(kKeypadChars.size());
  const int keypadKeys = static_cast<int>(std::size(kKeypadKeys));
  if (code >= kKittyKeypadChars && code < kKittyKeypadChars + keypadChars) {
    code = kKeypadChars[static_cast<std::size_t>(code - kKittyKeypadChars)];
  } else if (code >= kKittyKeypadKeys && code < kKittyKeypadKeys + keypadKeys) {
    return special(kKeypadKeys[code - kKittyKeypadKeys], mods);
  } else if (code == kKittyPrintScreen) {
    return special(SK::PrintScreen, mods);
  } else if (code == kKittyPause) {
    if (ctrl) return Key::brk();
    return std::nullopt;
  } else if (code >= kKittyFirst && code <= kKittyLast) {
    return std::nullopt;  // lock and modifier keys, media keys: nothing a PC keyboard queues
  }
  std::optional<Key> k;
  switch (code) {
    case '\t':
      if (ctrl) return std::nullopt;
      if (shift) return special(SK::ShiftTab, mods);
      k = Key::character('\t');
      break;
    case '\r':
      k = Key::character(ctrl ? '\n' : '\r');
      break;
    case 0x08:
    case 0x7F:
      k = Key::character(ctrl ? 0x7F : kBackspace);
      break;
    case 0x1B:
      k = Key::character(kEsc);
      break;
    default:
      if (ctrl) {
        k = controlKey(code);
      } else {
        if (shift && shifted > 0) {
          code = shifted;
        } else if (shift && code >= 'a' && code <= 'z') {
          code -= 'a' - 'A';
        }
        if (code < 0x20 || code == 0x7F) return std::nullopt;
        k = code < 0x80 ? Key::character(static_cast<std::uint8_t>(code))
                        : fromCodePoint(static_cast<char32_t>(code));
      }
  }
  return (mods & kAlt) ? withAlt(k) : k;
}

// The key of a complete control sequence with plain numeric parameters.
std::optional<Key> csiKey(const Params& p, std::uint8_t final) {
  if (p.param(1, 1, 1) == 3) return std::nullopt;  // kitty's key release event
  const std::uint8_t mods = modifiers(p.param(1, 1));
  switch (final) {
    case 'u':
      return codeKey(p.param(0, 0), p.param(0, 0, 1), mods);
    case '~':
      if (p.param(0, 0) == 27) return codeKey(p.param(2, 0), 0, mods);  // modifyOtherKeys
      return lookUp(p.param(0, 0), mods);
    case '$':
      return lookUp(p.param(0, 0), kShift);
    case '^':
      return lookUp(p.param(0, 0), kCtrl);
    case '@':
      if (p.count() > 0) return lookUp(p.param(0, 0), kCtrl | kShift);
      break;
    default:
      break;
  }
  // A key is `CSI X` or `CSI 1;m X`; other first parameters are reports, not keys.
  if (p.param(0, 1) != 1) return std::nullopt;
  // A cursor position report on row 1 looks like `CSI 1;m R`: only real modifiers make it F3.
  if (final == 'R' && p.count() > 0 && (p.param(1, 1) < 2 || p.param(1, 1) > 8))
    return std::nullopt;
  return lookUp(kCsi, final, mods);
}

// Where the final byte of a sequence stands (from `start` on, after its introducer), or
// what to do instead when there is none: wait, or drop what was seen.
struct Scan {
  std::size_t final = 0;  // 0: see `step`
  Step step;
  bool intermediates = false;
};

Scan scan(std::string_view s, std::size_t start, bool atTimeout, bool dollarEnds) {
  Scan r;
  for (std::size_t i = start;; ++i) {
    if (i == KeyDecoder::kMaxSequence) {
      r.step = {i, std::nullopt, true};
      return r;
    }
    if (i == s.size()) {
      if (atTimeout) r.step = {i, std::nullopt};
      return r;
    }
    const std::uint8_t b = at(s, i);
    if (isFinal(b) || (b == '$' && dollarEnds && !r.intermediates)) {
      r.final = i;
      return r;
    }
    if (isIntermediate(b)) {
      r.intermediates = true;
    } else if (!isParam(b) || r.intermediates) {
      // A byte that cannot be part of a sequence: drop the sequence, decode the byte afresh.
      r.step = {i, std::nullopt};
      return r;
    }
  }
}

// ESC [ ...
Step controlSequence(std::string_view s, bool atTimeout) {
  if (s.size() == 2) return atTimeout ? Step{2, Key::alt('[')} : kIncomplete;
  if (at(s, 2) == '[') {
    if (s.size() == 3) return atTimeout ? Step{3, std::nullopt} : kIncomplete;
    if (!isFinal(at(s, 3))) return {3, std::nullopt};
    return {4, lookUp(kLinux, at(s, 3), 0)};
  }
  // Private parameters (`<`, `=`, `>`, `?` first) mark reports: mouse, device attributes.
  const bool marked = at(s, 2) >= 0x3C && at(s, 2) <= 0x3F;
  const Scan sc = scan(s, 2, atTimeout, !marked);
  if (sc.final == 0) return sc.step;
  const std::size_t used = sc.final + 1;
  if (at(s, sc.final) == 'M' && sc.final == 2) {
    // An X10 mouse report: three raw bytes follow.
    if (s.size() < used + 3) return atTimeout ? Step{s.size(), std::nullopt} : kIncomplete;
    return {used + 3, std::nullopt};
  }
  Params p;
  if (marked || sc.intermediates || !p.parse(s.substr(2, sc.final - 2)))
    return {used, std::nullopt};
  return {used, csiKey(p, at(s, sc.final))};
}

// ESC O ...
Step singleShift(std::string_view s, bool atTimeout) {
  if (s.size() == 2) return atTimeout ? Step{2, Key::alt('o')} : kIncomplete;
  const Scan sc = scan(s, 2, atTimeout, false);
  if (sc.final == 0) return sc.step;
  const std::size_t used = sc.final + 1;
  Params p;
  if (sc.intermediates || !p.parse(s.substr(2, sc.final - 2))) return {used, std::nullopt};
  // Some terminals put the modifier straight after SS3 (`ESC O 5 A`).
  const int m = p.count() > 0 ? p.param(p.count() - 1, 1) : 1;
  return {used, lookUp(kSs3, at(s, sc.final), modifiers(m))};
}

Step decode(std::string_view s, bool atTimeout, Charset charset);

Step escape(std::string_view s, bool atTimeout, Charset charset) {
  if (s.size() == 1) return atTimeout ? Step{1, Key::character(kEsc)} : kIncomplete;
  switch (at(s, 1)) {
    case '[':
      return controlSequence(s, atTimeout);
    case 'O':
      return singleShift(s, atTimeout);
    case kEsc:
      // ESC ESC is Alt-Esc, unless a sequence follows that is sent with Alt as its prefix.
      if (s.size() == 2 && !atTimeout) return kIncomplete;
      if (s.size() == 2 || (at(s, 2) != '[' && at(s, 2) != 'O')) return {2, Key::alt(kEsc)};
      break;
    default:
      break;
  }
  Step inner = decode(s.substr(1), atTimeout, charset);
  if (inner.used == 0) return inner;
  ++inner.used;
  inner.key = withAlt(inner.key);
  return inner;
}

Step decode(std::string_view s, bool atTimeout, Charset charset) {
  return at(s, 0) == kEsc ? escape(s, atTimeout, charset) : character(s, atTimeout, charset);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& out) {
  // Most reads bring whole keys: they are decoded where they lie, and only the start of a
  // sequence still to come is kept.
  const std::size_t used = pending_.empty() ? decodeFrom(bytes, false, out) : 0;
  if (used < bytes.size()) [[unlikely]] {
    holdBack(bytes.substr(used), out);
  }
}

void KeyDecoder::holdBack(std::string_view bytes, std::vector<Key>& out) {
  const bool alreadyHeld = !pending_.empty();
  pending_.append(bytes);
  if (alreadyHeld) pending_.erase(0, decodeFrom(pending_, false, out));
}

void KeyDecoder::timeout(std::vector<Key>& out) {
  pending_.erase(0, decodeFrom(pending_, true, out));
  skipping_ = false;
}

std::size_t KeyDecoder::decodeFrom(std::string_view s, bool atTimeout, std::vector<Key>& out) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (skipping_) {
      const std::uint8_t b = at(s, pos);
      if (b >= 0x20 && b <= 0x7E) {
        ++pos;
        skipping_ = !isFinal(b);
        continue;
      }
      skipping_ = false;
    }
    const Step step = decode(s.substr(pos), atTimeout, charset_);
    if (step.used == 0) break;
    pos += step.used;
    if (step.key) out.push_back(*step.key);
    skipping_ = step.overlong;
  }
  return pos;
}

}  // namespace zarn
