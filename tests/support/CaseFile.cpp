#include "tests/support/CaseFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace zarn {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, int line, std::string_view message) {
  throw std::runtime_error(file.string() + ":" + std::to_string(line) + ": " +
                           std::string(message));
}

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") + 1 - first);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<char> Escaped(char c) {
  switch (c) {
    case 'e':
      return '\x1b';
    case 'r':
      return '\r';
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'a':
      return '\a';
    case '0':
      return '\0';
    case '\\':
    case '"':
      return c;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool TextCase::has(std::string_view name) const {
  return std::ranges::any_of(fields, [&](const auto& f) { return f.first == name; });
}

std::string TextCase::field(std::string_view name, std::string_view fallback) const {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return std::string(fallback);
}

std::string TextCase::where() const {
  return file.string() + ":" + std::to_string(line);
}

std::vector<TextCase> ReadCaseFile(const std::filesystem::path& path,
                                   const std::vector<std::string_view>& known) {
  std::ifstream in(path);
  if (!in) Fail(path, 0, "cannot be read");
  std::vector<TextCase> cases;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const std::string_view s = Trimmed(text);
    if (s.empty() || s.front() == '#') continue;
    if (s.front() == '!') {
      TextCase c{std::string(Trimmed(s.substr(1))), path, line, {}};
      if (c.title.empty()) Fail(path, line, "a case needs a title");
      if (std::ranges::any_of(cases, [&](const TextCase& o) { return o.title == c.title; }))
        Fail(path, line, "a second case titled \"" + c.title + "\"");
      cases.push_back(std::move(c));
      continue;
    }
    if (cases.empty()) Fail(path, line, "a field before the first case's title");
    const std::size_t end = std::min(s.find_first_of(" \t"), s.size());
    const std::string name(s.substr(0, end));
    if (std::ranges::find(known, name) == known.end()) Fail(path, line, "no field " + name);
    TextCase& c = cases.back();
    if (c.has(name)) Fail(path, line, "a second " + name + " in the case");
    c.fields.emplace_back(name, Trimmed(s.substr(end)));
  }
  return cases;
}

std::string UnquoteBytes(const TextCase& c, std::string_view text) {
  const auto fail = [&](std::string_view message) {
    throw std::runtime_error(c.where() + " (" + c.title + "): " + std::string(message));
  };
  std::string bytes;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    if (text[i] != '"') fail("bytes are written as quoted strings");
    for (++i;; ++i) {
      if (i == text.size()) fail("a string without its closing quote");
      const char ch = text[i];
      if (ch == '"') break;
      if (ch != '\\') {
        bytes.push_back(ch);
        continue;
      }
      if (++i == text.size()) fail("a backslash at the end");
      if (text[i] == 'x') {
        const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) fail("\\x needs two hex digits");
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
      const std::optional<char> e = Escaped(text[i]);
      if (!e) fail(std::string("no escape \\") + text[i]);
      bytes.push_back(*e);
    }
    ++i;
  }
  return bytes;
}

std::string TitleSlug(std::string_view title) {
  std::string slug;
  for (const char ch : title) {
    const auto u = static_cast<unsigned char>(ch);
    if (std::isalnum(u) && u < 0x80) {
      slug.push_back(static_cast<char>(std::tolower(u)));
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace zarn
