#include "platform/KeyDecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TypedGlyphs.h"

using namespace std::string_literals;
using SK = SpecialKey;

void PrintTo(const Key& k, std::ostream* os) {
  *os << "{kind " << static_cast<int>(k.kind) << " byte 0x" << std::hex << int{k.byte} << std::dec
      << " special " << static_cast<int>(k.special) << " mods " << int{k.mods} << "}";
}

namespace {

#define ESC "\x1b"

constexpr std::uint8_t kCS = kCtrl | kShift;

Key ch(std::uint8_t b) {
  return Key::character(b);
}
Key tx(std::uint8_t b) {
  return Key::text(b);
}
Key sp(SK s, std::uint8_t mods = 0) {
  return Key::of(s, mods);
}

struct Case {
  std::string bytes;
  std::vector<Key> keys;             // once the bytes have come
  std::vector<Key> afterPause = {};  // added when no further byte follows
};

const Case kUtf8Cases[] = {
    // Characters and control bytes.
    {"aZ ~", {ch('a'), ch('Z'), ch(' '), ch('~')}},
    {"\r\n\t\x03\x1c\x1f\x01\x1a",
     {ch(0x0D), ch(0x0A), ch(0x09), ch(0x03), ch(0x1C), ch(0x1F), ch(0x01), ch(0x1A)}},
    {"\0"s, {sp(SK::Ctrl2)}},
    {"\x7f\x08", {ch(0x08), ch(0x08)}},
    // Esc and Alt as an ESC prefix.
    {ESC, {}, {ch(0x1B)}},
    {"x" ESC, {ch('x')}, {ch(0x1B)}},
    {ESC "a" ESC "A" ESC "1" ESC "-", {Key::alt('a'), Key::alt('a'), Key::alt('1'), Key::alt('-')}},
    {ESC "\x7f" ESC "\x08" ESC "\r", {Key::alt(0x08), Key::alt(0x08), Key::alt(0x0D)}},
    {ESC "\0"s, {sp(SK::Ctrl2, kAlt)}},
    {ESC ESC, {}, {Key::alt(0x1B)}},
    {ESC ESC "x", {Key::alt(0x1B), ch('x')}},
    {ESC ESC ESC, {Key::alt(0x1B)}, {ch(0x1B)}},
    {ESC ESC "[A" ESC ESC "OP", {sp(SK::Up, kAlt), sp(SK::F1, kAlt)}},
    {ESC "[", {}, {Key::alt('[')}},
    {ESC "O", {}, {Key::alt('o')}},
    {ESC "\xc3\xa9" ESC "\xe2\x99\xa5", {Key::alt(0x82), Key::alt(0x03)}},
    // xterm cursor keys, plain and with modifiers.
    {ESC "[A" ESC "[B" ESC "[C" ESC "[D" ESC "[H" ESC "[F",
     {sp(SK::Up), sp(SK::Down), sp(SK::Right), sp(SK::Left), sp(SK::Home), sp(SK::End)}},
    {ESC "OA" ESC "OB" ESC "OC" ESC "OD" ESC "OH" ESC "OF",
     {sp(SK::Up), sp(SK::Down), sp(SK::Right), sp(SK::Left), sp(SK::Home), sp(SK::End)}},
    {ESC "[1;2A" ESC "[1;3B" ESC "[1;5C" ESC "[1;6D" ESC "[1;8H" ESC "[1;7F",
     {sp(SK::Up, kShift), sp(SK::Down, kAlt), sp(SK::Right, kCtrl), sp(SK::Left, kCS),
      sp(SK::Home, kCS | kAlt), sp(SK::End, kCtrl | kAlt)}},
    {ESC "[1;13C", {sp(SK::Right, kCtrl)}},  // Meta's bit is not one of ours
    {ESC "O5D", {sp(SK::Left, kCtrl)}},
    // Numbered keys.
    {ESC "[1~" ESC "[2~" ESC "[3~" ESC "[4~" ESC "[5~" ESC "[6~" ESC "[7~" ESC "[8~",
     {sp(SK::Home), sp(SK::Insert), sp(SK::Delete), sp(SK::End), sp(SK::PageUp), sp(SK::PageDown),
      sp(SK::Home), sp(SK::End)}},
    {ESC "[3;5~" ESC "[5;3~" ESC "[2;2~",
     {sp(SK::Delete, kCtrl), sp(SK::PageUp, kAlt), sp(SK::Insert, kShift)}},
    {ESC "[11~" ESC "[12~" ESC "[13~" ESC "[14~" ESC "[15~",
     {sp(SK::F1), sp(SK::F2), sp(SK::F3), sp(SK::F4), sp(SK::F5)}},
    {ESC "[17~" ESC "[18~" ESC "[19~" ESC "[20~" ESC "[21~" ESC "[23~" ESC "[24~",
     {sp(SK::F6), sp(SK::F7), sp(SK::F8), sp(SK::F9), sp(SK::F10), sp(SK::F11), sp(SK::F12)}},
    {ESC "[15;5~" ESC "[24;2~" ESC "[19;3~",
     {sp(SK::F5, kCtrl), sp(SK::F12, kShift), sp(SK::F8, kAlt)}},
    // F1-F4 as SS3 and as CSI with modifiers.
    {ESC "OP" ESC "OQ" ESC "OR" ESC "OS", {sp(SK::F1), sp(SK::F2), sp(SK::F3), sp(SK::F4)}},
    {ESC "[1;2P" ESC "[1;5Q" ESC "[1;3R" ESC "[1;6S" ESC "[P",
     {sp(SK::F1, kShift), sp(SK::F2, kCtrl), sp(SK::F3, kAlt), sp(SK::F4, kCS), sp(SK::F1)}},
    // rxvt.
    {ESC "[2$" ESC "[3^" ESC "[5@" ESC "[7$" ESC "[8^",
     {sp(SK::Insert, kShift), sp(SK::Delete, kCtrl), sp(SK::PageUp, kCS), sp(SK::Home, kShift),
      sp(SK::End, kCtrl)}},
    {ESC "[11^" ESC "[23$" ESC "[24@" ESC "[25~" ESC "[34~" ESC "[34^",
     {sp(SK::F1, kCtrl), sp(SK::F11, kShift), sp(SK::F12, kCS), sp(SK::F3, kShift),
      sp(SK::F10, kShift), sp(SK::F10, kCS)}},
    {ESC "Oa" ESC "Ob" ESC "Oc" ESC "Od",
     {sp(SK::Up, kCtrl), sp(SK::Down, kCtrl), sp(SK::Right, kCtrl), sp(SK::Left, kCtrl)}},
    {ESC "[a" ESC "[b" ESC "[c" ESC "[d",
     {sp(SK::Up, kShift), sp(SK::Down, kShift), sp(SK::Right, kShift), sp(SK::Left, kShift)}},
    // The Linux console.
    {ESC "[[A" ESC "[[B" ESC "[[C" ESC "[[D" ESC "[[E",
     {sp(SK::F1), sp(SK::F2), sp(SK::F3), sp(SK::F4), sp(SK::F5)}},
    // BBS terminals.
    {ESC "Ot" ESC "Ou" ESC "Ov" ESC "Ol" ESC "Ow" ESC "Ox",
     {sp(SK::F5), sp(SK::F6), sp(SK::F7), sp(SK::F8), sp(SK::F9), sp(SK::F10)}},
    {ESC "[@" ESC "[K" ESC "[V" ESC "[U",
     {sp(SK::Insert), sp(SK::End), sp(SK::PageUp), sp(SK::PageDown)}},
    // Shift-Tab, the keypad's centre.
    {ESC "[Z" ESC "[1;2Z" ESC "[1;6Z",
     {sp(SK::ShiftTab), sp(SK::ShiftTab), sp(SK::ShiftTab, kCtrl)}},
    {ESC "[E" ESC "OE" ESC "[G" ESC "[1;5E",
     {sp(SK::KeypadCentre), sp(SK::KeypadCentre), sp(SK::KeypadCentre),
      sp(SK::KeypadCentre, kCtrl)}},
    // kitty's `CSI code;m u`.
    {ESC "[97;5u" ESC "[65;6u" ESC "[122;5u", {ch(0x01), ch(0x01), ch(0x1A)}},
    {ESC "[97;3u" ESC "[88;3u" ESC "[97;7u", {Key::alt('a'), Key::alt('x'), Key::alt(0x01)}},
    {ESC "[13u" ESC "[13;5u" ESC "[13;3u", {ch(0x0D), ch(0x0A), Key::alt(0x0D)}},
    {ESC "[127u" ESC "[127;5u" ESC "[127;3u", {ch(0x08), ch(0x7F), Key::alt(0x08)}},
    {ESC "[27u" ESC "[9u" ESC "[9;2u", {ch(0x1B), ch(0x09), sp(SK::ShiftTab)}},
    {ESC "[50;5u" ESC "[32;5u" ESC "[54;5u" ESC "[45;5u" ESC "[91;5u" ESC "[93;5u",
     {sp(SK::Ctrl2), sp(SK::Ctrl2), ch(0x1E), ch(0x1F), ch(0x1B), ch(0x1D)}},
    {ESC "[57362;5u" ESC "[57361;5u", {Key::brk(), sp(SK::PrintScreen, kCtrl)}},
    {ESC "[97:65;2u" ESC "[97;2u" ESC "[49:33;2u", {ch('A'), ch('A'), ch('!')}},
    {ESC "[233u" ESC "[9472u" ESC "[9829u", {tx(0x82), tx(0xC4), tx(0x03)}},
    {ESC "[8364u" ESC "[128512u", {Key::refused(), Key::refused()}},
    {ESC "[57399u" ESC "[57414;5u" ESC "[57417;5u" ESC "[57427u",
     {ch('0'), ch(0x0A), sp(SK::Left, kCtrl), sp(SK::KeypadCentre)}},
    // Keys a PC keyboard queues nothing for: Pause without Ctrl, Ctrl-Tab, Ctrl-1, lone
    // modifiers and locks, a key's release.
    {ESC "[57362u" ESC "[9;5u" ESC "[49;5u" ESC "[57441;2u" ESC "[57358u" ESC "[97;5:3u"
         "z",
     {ch('z')}},
    // xterm's modifyOtherKeys.
    {ESC "[27;5;97~" ESC "[27;5;13~" ESC "[27;3;120~" ESC "[27;2;33~",
     {ch(0x01), ch(0x0A), Key::alt('x'), ch('!')}},
    // Reports and markers that are not keys.
    {ESC "[I" ESC "[O"
         "a",
     {ch('a')}},
    {ESC "[200~hi" ESC "[201~", {ch('h'), ch('i')}},
    {ESC "[<0;10;5M" ESC "[<0;10;5m" ESC "[M !!"
         "b",
     {ch('b')}},
    {ESC "[24;80R" ESC "[1;1R" ESC "[1;12R" ESC "[?62;22c"
         "c",
     {ch('c')}},
    {ESC "[99~" ESC "[1;5X" ESC "[5A" ESC "[2 q" ESC "O1;2z"
         "d",
     {ch('d')}},
    {ESC "[M", {}, {}},
    {ESC "[1;", {}, {}},
    // A sequence broken off by a byte that cannot belong to it.
    {ESC "[1;\x01", {ch(0x01)}},
    {ESC "[1" ESC "[A", {sp(SK::Up)}},
    {ESC "[["
         "1",
     {ch('1')}},
    // Over-long garbage is skipped to its end.
    {ESC "[" + std::string(40, '1') + "~x", {ch('x')}},
    {ESC "[" + std::string(100, ';') + "Ab", {ch('b')}},
    {ESC "O" + std::string(40, '5') + "Pq", {ch('q')}},
    // UTF-8.
    {"é░─ñ", {tx(0x82), tx(0xB0), tx(0xC4), tx(0xA4)}},
    {"\xc2\xa0", {tx(0xFF)}},
    {"i ♥ art", {ch('i'), ch(' '), tx(0x03), ch(' '), ch('a'), ch('r'), ch('t')}},
    {"€😀", {Key::refused(), Key::refused()}},
    {"\xc3", {}, {Key::refused()}},
    {"\xc3"
     "a"
     "\xe2\x94"
     "b",
     {Key::refused(), ch('a'), Key::refused(), ch('b')}},
    {"\xff\xc0\xaf", {Key::refused(), Key::refused(), Key::refused()}},
    {"\xed\xa0\x80"
     "c",
     {Key::refused(), Key::refused(), Key::refused(), ch('c')}},
};

const Case kCp437Cases[] = {
    {"\x82\xb0\xff", {ch(0x82), ch(0xB0), ch(0xFF)}},
    {"\xc3\xa9", {ch(0xC3), ch(0xA9)}},
    {ESC "\x82", {Key::alt(0x82)}},
    {"\x7f" ESC "Ot", {ch(0x08), sp(SK::F5)}},
    // Raw control bytes are keys here too.
    {"\x03\x0d\x15\x08", {ch(0x03), ch(0x0D), ch(0x15), ch(0x08)}},
};

struct Decoded {
  std::vector<Key> keys;
  std::vector<Key> afterPause;
  bool pendingAfterPause = false;
};

// Feeds the chunks in order, then lets the lone-Esc pause pass.
Decoded decode(KeyDecoder::Charset charset, const std::vector<std::string>& chunks) {
  KeyDecoder d(charset);
  Decoded r;
  for (const std::string& c : chunks) d.feed(c, r.keys);
  d.timeout(r.afterPause);
  r.pendingAfterPause = d.pending();
  return r;
}

void expectDecodes(KeyDecoder::Charset charset, const Case& c) {
  std::vector<std::vector<std::string>> chunkings = {{c.bytes}};
  std::vector<std::string> bytewise;
  for (const char b : c.bytes) bytewise.emplace_back(1, b);
  chunkings.push_back(bytewise);
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
    chunkings.push_back({c.bytes.substr(0, cut), c.bytes.substr(cut)});
  for (const auto& chunks : chunkings) {
    SCOPED_TRACE(testing::Message()
                 << chunks.size() << " chunks, first of " << chunks.front().size() << " bytes");
    const Decoded r = decode(charset, chunks);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.afterPause, c.afterPause);
    EXPECT_FALSE(r.pendingAfterPause);
    if (r.keys != c.keys || r.afterPause != c.afterPause) break;  // one chunking tells enough
  }
}

TEST(KeyDecoderTest, Utf8TerminalFormsDecodeTheSameWhateverTheChunking) {
  for (const Case& c : kUtf8Cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    expectDecodes(KeyDecoder::Charset::Utf8, c);
  }
}

TEST(KeyDecoderTest, RawCp437InputTakesHighBytesAsCharacters) {
  for (const Case& c : kCp437Cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    expectDecodes(KeyDecoder::Charset::Cp437, c);
  }
}

// A glyph arrives as text, so it stays the character it shows: ♥ is 0x03 but never Ctrl-C.
// The raw control bytes themselves remain keys (the first cases of kUtf8Cases).
TEST(KeyDecoderTest, Utf8GlyphsOfControlBytesAreText) {
  for (const TypedGlyph& g : kTypedGlyphs) {
    SCOPED_TRACE(g.utf8);
    expectDecodes(KeyDecoder::Charset::Utf8, {std::string(g.utf8), {tx(g.byte)}});
  }
}

TEST(KeyDecoderTest, PauseEndsOverlongGarbageSoTheNextKeyCounts) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.feed(ESC "[" + std::string(40, '1'), keys);
  EXPECT_TRUE(d.pending());
  d.timeout(keys);
  EXPECT_FALSE(d.pending());
  d.feed("5", keys);
  EXPECT_EQ(keys, std::vector<Key>{ch('5')});
}

}  // namespace
