// The art-file reader on any bytes, and on files built the way an ANSI editor writes them.
//
// Any file: as many lines as rows asked for, none holding CR LF or 0x1A, and the lines up to
// the last non-empty one, joined by CR LF, are the start of the file before its first 0x1A
// and before a SAUCE record at its end; asking for fewer rows gives the first of the same
// lines.
//
// A built file (lines, CR LF, then optionally 0x1A, a comment block and the SAUCE record that
// counts it) reads back as its lines, whatever the record and the comments hold.
//
// Input: byte 0 is the rows asked for, byte 1 chooses the trailer (bit 0: CR LF after the last
// line, bit 1: 0x1A, bit 2: a SAUCE record), byte 2 the comment lines; then the comment and
// record bytes, length-prefixed lines, and the rest. The whole input is also the any-file case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/ArtFile.h"
#include "tests/fuzz/Check.h"

namespace zarn {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kEndOfFile = '\x1a';
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kCommentCountAt = 104;
constexpr std::size_t kCommentLineSize = 64;
constexpr std::size_t kMaxRows = 40;

bool EndsWithSauce(std::string_view file) {
  return file.size() >= kSauceSize && file.substr(file.size() - kSauceSize).starts_with("SAUCE");
}

// Lines joined by CR LF up to the last non-empty one.
std::string Joined(const std::vector<std::string_view>& lines) {
  std::string text;
  std::size_t n = lines.size();
  while (n > 0 && lines[n - 1].empty()) --n;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += kLineEnd;
    text += lines[i];
  }
  return text;
}

void CheckAnyFile(std::string_view file, std::size_t rows) {
  const std::vector<std::string_view> lines = ArtLines(file, rows);
  check(lines.size() == rows, "any file: one line per row");
  for (const std::string_view line : lines)
    check(line.find(kLineEnd) == std::string_view::npos &&
              line.find(kEndOfFile) == std::string_view::npos,
          "any file: no CR LF or 0x1A in a line");

  std::string_view body = file.substr(0, file.find(kEndOfFile));
  if (EndsWithSauce(file)) body = body.substr(0, std::min(body.size(), file.size() - kSauceSize));
  check(body.starts_with(Joined(lines)), "any file: the lines are the start of the drawing");

  const std::vector<std::string_view> fewer = ArtLines(file, rows / 2);
  check(std::equal(fewer.begin(), fewer.end(), lines.begin()), "any file: fewer rows, same lines");
}

// Takes up to n bytes off the front of `in`.
std::string_view Take(std::string_view& in, std::size_t n) {
  const std::string_view part = in.substr(0, n);
  in.remove_prefix(part.size());
  return part;
}

// A line's bytes without 0x1A and without the LF of a CR LF.
std::string LineFrom(std::string_view raw) {
  std::string line;
  for (const char c : raw) {
    if (c == kEndOfFile || (c == '\n' && !line.empty() && line.back() == '\r')) continue;
    line += c;
  }
  return line;
}

void CheckBuiltFile(std::string_view in) {
  if (in.size() < 3) return;
  const std::size_t rows = static_cast<std::uint8_t>(in[0]) % kMaxRows;
  const auto trailer = static_cast<std::uint8_t>(in[1]);
  const bool finalLineEnd = (trailer & 1) != 0;
  const bool endOfFile = (trailer & 2) != 0;
  const bool sauce = (trailer & 4) != 0;
  const std::size_t comments = sauce ? static_cast<std::uint8_t>(in[2]) % 4 : 0;
  in.remove_prefix(3);

  std::string comment(Take(in, comments * kCommentLineSize));
  comment.resize(comments * kCommentLineSize, ' ');
  std::string record(Take(in, kSauceSize));
  record.resize(kSauceSize, ' ');
  record.replace(0, 5, "SAUCE");
  record[kCommentCountAt] = static_cast<char>(comments);

  std::vector<std::string> lines;
  while (!in.empty()) {
    const std::size_t length = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    lines.push_back(LineFrom(Take(in, length)));
  }

  std::string file;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) file += kLineEnd;
    file += lines[i];
  }
  if (finalLineEnd) file += kLineEnd;
  if (endOfFile) file += kEndOfFile;
  if (comments > 0) file += "COMNT" + comment;
  if (sauce) file += record;
  // Without a record of its own, a file whose last 128 bytes happen to start with "SAUCE" is
  // read as having one.
  if (!sauce && EndsWithSauce(file)) return;

  lines.resize(rows);
  const std::vector<std::string_view> read = ArtLines(file, rows);
  check(std::equal(read.begin(), read.end(), lines.begin(), lines.end()),
        "built file: reads back as its lines");
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckAnyFile(bytes, size == 0 ? 0 : data[0] % kMaxRows);
  CheckBuiltFile(bytes);
  return 0;
}
