#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn {

// Test cases kept as text, in the manner of libvterm's .test files:
//
//   # a comment
//   !title           starts a case
//   field value      one line per field of the case; the value is the rest of the line
//
// Blank lines and comments may stand anywhere. A mistake in the file throws
// std::runtime_error naming the file and line, so the test that reads it fails.
struct TextCase {
  std::string title;
  std::filesystem::path file;
  int line = 0;  // where the title stands
  std::vector<std::pair<std::string, std::string>> fields;

  bool has(std::string_view name) const;
  // The value of a field, or `fallback` when the case has none.
  std::string field(std::string_view name, std::string_view fallback = {}) const;
  // "file:line" of the title, for messages.
  std::string where() const;
};

// The cases of a file, in order. Each case has a title of its own, each field at most once,
// and only the fields named in `known`.
std::vector<TextCase> ReadCaseFile(const std::filesystem::path& path,
                                   const std::vector<std::string_view>& known);

// The bytes of one or more quoted strings, joined: "ab" "\e[A". Escapes: \e (ESC), \r, \n, \t,
// \a, \0, \\, \", and \xHH (exactly two hex digits); any other character, UTF-8 included,
// stands for its own bytes.
std::string UnquoteBytes(const TextCase& c, std::string_view text);

// A file name made of the title: letters and digits kept (lower-cased), every other run of
// characters a single '-'.
std::string TitleSlug(std::string_view title);

}  // namespace zarn
