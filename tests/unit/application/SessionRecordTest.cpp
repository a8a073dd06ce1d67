#include "application/SessionRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tests/support/ScratchDirectory.h"

namespace zarn {

namespace {

using namespace std::string_literals;

// A strict reader for the JSON the record is made of: one object whose members are strings or
// integers. Strings are decoded to UTF-8; raw control characters, invalid UTF-8 and unknown
// escapes are faults. Written from RFC 8259, independent of the writer.
class JsonReader {
 public:
  using Value = std::variant<std::string, long long>;
  using Object = std::map<std::string, Value>;

  explicit JsonReader(std::string_view text) : s_(text) {}

  std::optional<Object> object() {
    Object members;
    blanks();
    if (!take('{')) return std::nullopt;
    blanks();
    if (take('}')) return end(members);
    do {
      blanks();
      auto key = string();
      blanks();
      if (!key || !take(':')) return std::nullopt;
      blanks();
      std::optional<Value> value;
      if (peek() == '"') {
        if (auto text = string()) value = *text;
      } else {
        value = integer();
      }
      if (!value || !members.emplace(*key, *value).second) return std::nullopt;
      blanks();
    } while (take(','));
    if (!take('}')) return std::nullopt;
    return end(members);
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (true) {
      if (at_ >= s_.size()) return std::nullopt;
      const auto c = static_cast<std::uint8_t>(s_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) return std::nullopt;
      if (c == '\\') {
        if (!escape(out)) return std::nullopt;
      } else if (!utf8(out)) {
        return std::nullopt;
      }
    }
  }

 private:
  std::optional<Object> end(Object& members) {
    blanks();
    if (at_ != s_.size()) return std::nullopt;
    return std::move(members);
  }
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void blanks() {
    while (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t') ++at_;
  }

  std::optional<Value> integer() {
    const std::size_t start = at_;
    take('-');
    while (peek() >= '0' && peek() <= '9') ++at_;
    if (at_ == start || s_[at_ - 1] == '-') return std::nullopt;
    return std::stoll(std::string(s_.substr(start, at_ - start)));
  }

  static void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
              static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }

  std::optional<char32_t> hex4() {
    if (at_ + 4 > s_.size()) return std::nullopt;
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<char32_t>(d);
    }
    return v;
  }

  bool escape(std::string& out) {
    ++at_;  // the backslash
    if (at_ >= s_.size()) return false;
    const char c = s_[at_++];
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view meant = "\"\\/\b\f\n\r\t";
    if (const auto i = simple.find(c); i != simple.npos) {
      out += meant[i];
      return true;
    }
    if (c != 'u') return false;
    auto cp = hex4();
    if (!cp || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return false;
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (!take('\\') || !take('u')) return false;
      const auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append(out, *cp);
    return true;
  }

  // One raw UTF-8 character, checked by decoding and encoding it again.
  bool utf8(std::string& out) {
    const auto lead = static_cast<std::uint8_t>(s_[at_]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || at_ + extra >= s_.size()) return false;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      const auto b = static_cast<std::uint8_t>(s_[at_ + i]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    std::string again;
    append(again, cp);
    if (again != s_.substr(at_, extra + 1)) return false;  // an overlong form
    out += again;
    at_ += extra + 1;
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

std::optional<std::string> Decoded(std::string_view literal) {
  JsonReader reader(literal);
  auto text = reader.string();
  return text;
}

TEST(SessionRecord, JsonStringEscapesWhatMustBeAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"moth", R"("moth")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\BBS\\", R"("C:\\BBS\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"\x01\x1F\x08\x0C", R"("\u0001\u001f\u0008\u000c")"},
      {"nul\0"s, R"("nul\u0000")"},
      {"/ and \x7F stay", "\"/ and \x7F stay\""},
      {"\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.literal) << c.text;
    // What a reader takes from it: the text itself.
    EXPECT_EQ(Decoded(JsonString(c.text)), c.text) << c.text;
  }
}

TEST(SessionRecord, JsonStringWritesWhatIsNotUtf8AsReplacementCharacters) {
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"\xFF", kReplacement},
      {"a\xC0\x80z", "a" + kReplacement + kReplacement + "z"},       // an overlong NUL
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a surrogate
      {"ZARN.APP\xE2\x96", "ZARN.APP" + kReplacement},               // cut short
      {"\x80\"", kReplacement + "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(JsonString(c.text)), c.decoded) << c.text;
}

TEST(SessionRecord, Cp437NamesBecomeTheirGlyphs) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"moth", "moth"},
      {"Rick Gr\x82"
       "er",
       "Rick Gr\xC3\xA9"
       "er"},                                                                    // é
      {"\xDB\xB2\xB1\xB0", "\xE2\x96\x88\xE2\x96\x93\xE2\x96\x92\xE2\x96\x91"},  // █▓▒░
      {"m\x94th\xE1", "m\xC3\xB6th\xC3\x9F"},                                    // ö, ß
      {"tab\there\x7F", "tab\there\x7F"},  // control bytes stay controls
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8) << c.cp437;
}

TEST(SessionRecord, RecordIsOneJsonObjectWithEveryMember) {
  SessionRecord r;
  r.userRecord = 12;
  r.userHandle = "\"m\xC3\xB6th\"\\";
  r.realName =
      "Rick Gr\xC3\xA9"
      "er\x01";
  r.node = 3;
  r.bbsName = "Zarn HQ \xE2\x96\xA0";
  r.time = UtcSeconds{std::chrono::seconds(1798090212)};
  r.connection = ConnectionKind::Telnet;
  r.version = "1.0.0";
  r.applicationFile = "20261224T053012Z-n3-M\xC3\x96-ZARN.APP";
  const std::string json = SessionRecordJson(r);
  EXPECT_TRUE(json.ends_with("}\n"));

  const auto members = JsonReader(json).object();
  ASSERT_TRUE(members.has_value()) << json;
  const JsonReader::Object expected = {
      {"userRecord", 12LL},
      {"handle", "\"m\xC3\xB6th\"\\"},
      {"realName",
       "Rick Gr\xC3\xA9"
       "er\x01"},
      {"node", 3LL},
      {"bbsName", "Zarn HQ \xE2\x96\xA0"},
      {"time", "2026-12-24T05:30:12Z"},
      {"connection", "telnet"},
      {"version", "1.0.0"},
      {"applicationFile", "20261224T053012Z-n3-M\xC3\x96-ZARN.APP"},
  };
  EXPECT_EQ(*members, expected) << json;

  for (const auto& [kind, name] : {std::pair{ConnectionKind::Terminal, "terminal"},
                                   std::pair{ConnectionKind::Stream, "stream"}}) {
    r.connection = kind;
    EXPECT_EQ(JsonReader(SessionRecordJson(r)).object()->at("connection"), JsonReader::Value{name});
  }
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A second opinion from an independent parser, where the machine has one.
TEST(SessionRecord, PythonReadsTheRecordAlike) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  SessionRecord r;
  r.userHandle = "\"m\xC3\xB6th\"\\\x01";
  r.node = 7;
  ScratchDirectory dir("session-record");
  const std::string record = "record.json";
  const std::string script = "read.py";
  WriteFile(record, SessionRecordJson(r));
  WriteFile(script, R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if d["handle"] == '"m\u00f6th"\\\x01' and d["node"] == 7 else 1)
)");
  EXPECT_EQ(std::system(("python3 " + script + " " + record).c_str()), 0) << SessionRecordJson(r);
}

}  // namespace

}  // namespace zarn
