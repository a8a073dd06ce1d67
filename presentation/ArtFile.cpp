#include "presentation/ArtFile.h"

namespace zarn {

namespace {

constexpr std::string_view kSauceId = "SAUCE";
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kSauceCommentCount = 104;  // offset of the comment line count
constexpr std::string_view kCommentId = "COMNT";
constexpr std::size_t kCommentLineSize = 64;
constexpr char kEndOfFile = '\x1A';
constexpr std::string_view kLineEnd = "\r\n";

std::string_view WithoutSauce(std::string_view file) {
  if (file.size() < kSauceSize) return file;
  const std::string_view record = file.substr(file.size() - kSauceSize);
  if (!record.starts_with(kSauceId)) return file;
  file.remove_suffix(kSauceSize);
  const std::size_t comments = static_cast<unsigned char>(record[kSauceCommentCount]);
  const std::size_t block = kCommentId.size() + comments * kCommentLineSize;
  if (comments > 0 && file.size() >= block &&
      file.substr(file.size() - block).starts_with(kCommentId))
    file.remove_suffix(block);
  return file;
}

}  // namespace

std::vector<std::string_view> ArtLines(std::string_view file, std::size_t rows) {
  file = WithoutSauce(file);
  file = file.substr(0, file.find(kEndOfFile));
  std::vector<std::string_view> lines;
  while (!file.empty() && lines.size() < rows) {
    const std::size_t end = file.find(kLineEnd);
    lines.push_back(file.substr(0, end));
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + kLineEnd.size());
  }
  lines.resize(rows);
  return lines;
}

}  // namespace zarn
