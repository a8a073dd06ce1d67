#pragma once
#include <span>
#include <string_view>

namespace zarn {

// One of the page's files, embedded at build time (cmake/EmbedWeb.cmake): served to a plain GET
// of its path. Each form of it has its own strong ETag, the start of the SHA-256 of its bytes
// with the quotes.
struct WebFile {
  std::string_view path;  // "/index.html"
  std::string_view type;  // its Content-Type
  std::string_view bytes;
  std::string_view etag;
  std::string_view gzip;  // the bytes in gzip, when that is smaller; empty otherwise
  std::string_view gzipEtag;
};

// The page's files; none when the program is built without the page.
std::span<const WebFile> WebFiles();

// The file served at `path` ("/" is index.html); none for any other path.
const WebFile* FindWebFile(std::string_view path);

}  // namespace zarn
