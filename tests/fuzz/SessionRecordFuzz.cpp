// The session record whatever its fields hold: any bytes as the caller's texts, the version and
// the application file's name. The record is valid UTF-8 (by the one codec) and one JSON object
// (by a strict reader of RFC 8259 written here, apart from the writer), and each text member
// that was UTF-8 reads back as what it was made from.
//
// Input: 8 bytes of user record, 4 of node, 4 of time, 1 of connection kind; then the handle,
// real name, BBS name, version and file name, each as a length byte and its bytes (the last
// takes the rest).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/SessionRecord.h"
#include "core/Utf8.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {

// A strict JSON reader for what a record may be made of: objects, strings, numbers, true,
// false and null. Strings are decoded (escapes and raw UTF-8); a member's value is kept as its
// decoded text for a string, as its source text otherwise. Anything RFC 8259 does not allow is
// a fault: raw control characters, unknown escapes, a lone surrogate, leading zeros, a
// trailing comma, anything after the value.
class JsonReader {
 public:
  using Members = std::map<std::string, std::string>;

  explicit JsonReader(std::string_view text) : s_(text) {}

  // The one object the text holds, with its members.
  std::optional<Members> record() {
    Members members;
    blanks();
    if (!object(&members, 0)) return std::nullopt;
    blanks();
    if (at_ != s_.size()) return std::nullopt;
    return members;
  }

 private:
  static constexpr int kDeepest = 16;

  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  void blanks() {
    while (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t') ++at_;
  }

  // An object; its members kept in `members` when given one (the outermost object only).
  bool object(Members* members, int depth) {
    if (depth > kDeepest || !take('{')) return false;
    blanks();
    if (take('}')) return true;
    do {
      blanks();
      std::string key;
      if (!string(key)) return false;
      blanks();
      if (!take(':')) return false;
      blanks();
      std::string value;
      if (!this->value(value, depth)) return false;
      if (members && !members->emplace(key, value).second) return false;  // a name twice
      blanks();
    } while (take(','));
    return take('}');
  }

  bool value(std::string& out, int depth) {
    if (peek() == '"') return string(out);
    const std::size_t start = at_;
    bool ok = false;
    if (peek() == '{')
      ok = object(nullptr, depth + 1);
    else if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
      ok = number();
    else
      ok = take("true") || take("false") || take("null");
    out = s_.substr(start, at_ - start);
    return ok;
  }

  bool digits() {
    const std::size_t start = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  bool number() {
    take('-');
    if (!take('0') && !(peek() >= '1' && peek() <= '9' && digits())) return false;
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  std::optional<char32_t> hex4() {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return std::nullopt;
      ++at_;
      v = v << 4 | static_cast<char32_t>(d);
    }
    return v;
  }

  bool escape(std::string& out) {
    constexpr std::string_view kSimple = "\"\\/bfnrt";
    constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
    if (at_ >= s_.size()) return false;
    const char c = s_[at_++];
    if (const auto i = kSimple.find(c); i != kSimple.npos) {
      out += kMeant[i];
      return true;
    }
    if (c != 'u') return false;
    auto code = hex4();
    if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      const auto low = take("\\u") ? hex4() : std::nullopt;
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    Utf8::Append(out, *code);
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < s_.size()) {
      const auto c = static_cast<std::uint8_t>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        if (!escape(out)) return false;
        continue;
      }
      const Utf8::Step step = Utf8::Decode(s_.substr(at_));
      if (step.kind != Utf8::Step::Kind::Char) return false;
      out += s_.substr(at_, step.length);
      at_ += step.length;
    }
    return false;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// Reads the record's fields off the front of the fuzzer's bytes.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  template <typename Integer>
  Integer integer() {
    unsigned char raw[sizeof(Integer)] = {};
    const std::string_view part = take(sizeof raw);
    std::memcpy(raw, part.data(), part.size());
    Integer value;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

  std::string text() {
    const std::size_t length = bytes_.empty() ? 0 : static_cast<std::uint8_t>(take(1)[0]);
    return std::string(take(length));
  }

  std::string rest() { return std::string(take(bytes_.size())); }

 private:
  std::string_view take(std::size_t n) {
    const std::string_view part = bytes_.substr(0, n);
    bytes_.remove_prefix(part.size());
    return part;
  }

  std::string_view bytes_;
};

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  Input in(data, size);
  SessionRecord r;
  r.userRecord = in.integer<std::int64_t>();
  r.node = in.integer<int>();
  // Any second of the years 1970 to 2106.
  r.time = UtcSeconds{std::chrono::seconds(in.integer<std::uint32_t>())};
  r.connection = static_cast<ConnectionKind>(in.integer<std::uint8_t>() % kConnectionKindCount);
  r.userHandle = in.text();
  r.realName = in.text();
  r.bbsName = in.text();
  r.version = in.text();
  r.applicationFile = in.rest();

  const std::string json = SessionRecordJson(r);
  check(Utf8::IsValid(json), "the record is valid UTF-8");
  const auto members = JsonReader(json).record();
  check(members.has_value(), "the record is one JSON object");
  const auto is = [&members](const char* name, const std::string& expected) {
    const auto found = members->find(name);
    return found != members->end() && found->second == expected;
  };
  check(is("userRecord", std::to_string(r.userRecord)) && is("node", std::to_string(r.node)),
        "the numbers as they were");
  for (const auto& [name, text] :
       {std::pair{"handle", &r.userHandle}, std::pair{"realName", &r.realName},
        std::pair{"bbsName", &r.bbsName}, std::pair{"version", &r.version},
        std::pair{"applicationFile", &r.applicationFile}})
    if (Utf8::IsValid(*text)) check(is(name, *text), "a UTF-8 text as it was");
  return 0;
}
