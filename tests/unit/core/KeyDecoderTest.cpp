#include "core/KeyDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Cp437.h"
#include "tests/support/CaseFile.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TypedGlyphs.h"

namespace zarn {

using SK = SpecialKey;

namespace {

// clang-format off
constexpr std::string_view kSpecialNames[] = {
    "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "ShiftTab", "KeypadCentre", "Ctrl2", "PrintScreen",
};
// clang-format on
static_assert(std::size(kSpecialNames) == kSpecialKeyCount, "a name for each special key");

std::string Hex(std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

std::string CharName(std::uint8_t b) {
  switch (b) {
    case 0x08:
      return "Backspace";
    case 0x09:
      return "Tab";
    case 0x0D:
      return "Enter";
    case 0x1B:
      return "Esc";
    case 0x20:
      return "Space";
    case 0x7F:
      return "^?";
    default:
      break;
  }
  if (b > 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
  if (b > 0x00 && b < 0x20) return {'^', static_cast<char>(b + 0x40)};
  return Hex(b);
}

// The notation of the case file (see cases/KeyDecoder.cases), also used in messages.
std::string KeyName(const Key& k) {
  switch (k.kind) {
    case Key::Kind::Char:
      return CharName(k.byte);
    case Key::Kind::Text: {
      const std::string_view glyph = Cp437::utf8(k.byte);
      if (k.byte != 0xFF && static_cast<std::uint8_t>(glyph.front()) >= 0x80)
        return std::string(glyph);
      return "text:" + Hex(k.byte);
    }
    case Key::Kind::Alt:
      return "Alt+" + CharName(k.byte);
    case Key::Kind::Special: {
      std::string name;
      if (k.mods & kCtrl) name += "Ctrl+";
      if (k.mods & kAlt) name += "Alt+";
      if (k.mods & kShift) name += "Shift+";
      return name + std::string(kSpecialNames[static_cast<std::size_t>(k.special)]);
    }
    case Key::Kind::Break:
      return "Break";
    case Key::Kind::Refused:
      return "Refused";
  }
  return "?";
}

}  // namespace

void PrintTo(const Key& k, std::ostream* os) {
  *os << KeyName(k);
}

namespace {

// Every key there is, by its name: reading a name is looking it up, so each key has exactly
// the one spelling KeyName gives it.
const std::map<std::string, Key>& KeysByName() {
  static const std::map<std::string, Key> keys = [] {
    std::vector<Key> all = {Key::brk(), Key::refused()};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      all.insert(all.end(), {Key::character(byte), Key::text(byte), Key::alt(byte)});
    }
    for (std::size_t k = 0; k < kSpecialKeyCount; ++k)
      for (std::uint8_t mods = 0; mods <= (kShift | kAlt | kCtrl); ++mods)
        all.push_back(Key::of(static_cast<SK>(k), mods));
    std::map<std::string, Key> byName;
    for (const Key& k : all)
      if (!byName.emplace(KeyName(k), k).second) ADD_FAILURE() << "two keys named " << KeyName(k);
    return byName;
  }();
  return keys;
}

std::vector<Key> ParseKeys(const TextCase& c, const std::string& text) {
  std::vector<Key> keys;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    const auto it = KeysByName().find(word);
    if (it == KeysByName().end()) throw std::runtime_error(c.where() + ": no key " + word);
    keys.push_back(it->second);
  }
  return keys;
}

struct Case {
  std::string title;
  KeyDecoder::Charset charset;
  std::string bytes;
  std::vector<Key> keys;             // once the bytes have come
  std::vector<Key> afterPause = {};  // added when no further byte follows
};

const std::filesystem::path kCaseFile =
    std::filesystem::path(ZARN_SOURCE_DIR) / "tests/unit/core/cases/KeyDecoder.cases";
const std::filesystem::path kSeedFolder =
    std::filesystem::path(ZARN_SOURCE_DIR) / "tests/fuzz/corpus/KeyDecoderFuzz";

std::vector<Case> FileCases() {
  std::vector<Case> cases;
  for (const TextCase& c : ReadCaseFile(kCaseFile, {"in", "keys", "pause", "charset"})) {
    const std::string charset = c.field("charset", "utf8");
    if (charset != "utf8" && charset != "cp437")
      throw std::runtime_error(c.where() + ": no charset " + charset);
    if (!c.has("in") || !c.has("keys"))
      throw std::runtime_error(c.where() + ": a case needs in and keys");
    cases.push_back({c.title,
                     charset == "cp437" ? KeyDecoder::Charset::Cp437 : KeyDecoder::Charset::Utf8,
                     UnquoteBytes(c, c.field("in")), ParseKeys(c, c.field("keys")),
                     ParseKeys(c, c.field("pause"))});
  }
  return cases;
}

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

void expectDecodes(const Case& c) {
  std::vector<std::vector<std::string>> chunkings = {{c.bytes}};
  std::vector<std::string> bytewise;
  for (const char b : c.bytes) bytewise.emplace_back(1, b);
  chunkings.push_back(bytewise);
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
    chunkings.push_back({c.bytes.substr(0, cut), c.bytes.substr(cut)});
  for (const auto& chunks : chunkings) {
    SCOPED_TRACE(testing::Message()
                 << chunks.size() << " chunks, first of " << chunks.front().size() << " bytes");
    const Decoded r = decode(c.charset, chunks);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.afterPause, c.afterPause);
    EXPECT_FALSE(r.pendingAfterPause);
    if (r.keys != c.keys || r.afterPause != c.afterPause) break;  // one chunking tells enough
  }
}

TEST(KeyDecoderTest, CaseFileDecodesTheSameWhateverTheChunking) {
  const std::vector<Case> cases = FileCases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    expectDecodes(c);
  }
}

// Longer than any sequence the decoder takes: skipped up to its final byte.
TEST(KeyDecoderTest, OverlongGarbageIsSkippedToItsEnd) {
  static_assert(KeyDecoder::kMaxSequence < 40);
  const std::vector<Case> cases = {
      {"CSI with a long parameter",
       KeyDecoder::Charset::Utf8,
       "\x1b[" + std::string(40, '1') + "~x",
       {Key::character('x')}},
      {"CSI with many separators",
       KeyDecoder::Charset::Utf8,
       "\x1b[" + std::string(100, ';') + "Ab",
       {Key::character('b')}},
      {"SS3 with a long modifier",
       KeyDecoder::Charset::Utf8,
       "\x1bO" + std::string(40, '5') + "Pq",
       {Key::character('q')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    expectDecodes(c);
  }
}

// A glyph arrives as text, so it stays the character it shows: ♥ is 0x03 but never Ctrl-C.
// The raw control bytes themselves remain keys (the case "control bytes").
TEST(KeyDecoderTest, Utf8GlyphsOfControlBytesAreText) {
  for (const TypedGlyph& g : kTypedGlyphs) {
    SCOPED_TRACE(g.utf8);
    expectDecodes(
        {std::string(g.utf8), KeyDecoder::Charset::Utf8, std::string(g.utf8), {Key::text(g.byte)}});
  }
}

TEST(KeyDecoderTest, PauseEndsOverlongGarbageSoTheNextKeyCounts) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.feed("\x1b[" + std::string(40, '1'), keys);
  EXPECT_TRUE(d.pending());
  d.timeout(keys);
  EXPECT_FALSE(d.pending());
  d.feed("5", keys);
  EXPECT_EQ(keys, std::vector<Key>{Key::character('5')});
}

// Each case of the file is a seed of KeyDecoderFuzz: its first byte (bit 0: raw CP437, the
// rest 0: chunks of one byte), then the case's bytes. With ZARN_WRITE_SEEDS set the test
// writes the seeds that are missing or out of date instead of failing.
TEST(KeyDecoderTest, EveryCaseIsASeedOfTheFuzzCorpus) {
  const bool write = std::getenv("ZARN_WRITE_SEEDS") != nullptr;
  std::map<std::string, std::string> seen;
  for (const Case& c : FileCases()) {
    const std::string name = TitleSlug(c.title);
    ASSERT_TRUE(seen.emplace(name, c.title).second)
        << "\"" << c.title << "\" and \"" << seen[name] << "\" make the same seed name";
    const std::string seed = (c.charset == KeyDecoder::Charset::Cp437 ? '\x01' : '\x00') + c.bytes;
    const std::filesystem::path path = kSeedFolder / name;
    if (FileBytes(path) == seed) continue;
    if (write) {
      std::ofstream(path, std::ios::binary) << seed;
      continue;
    }
    ADD_FAILURE() << path << " is missing or out of date; run KeyDecoderTest with "
                  << "ZARN_WRITE_SEEDS=1 to write it";
  }
}

}  // namespace

}  // namespace zarn
