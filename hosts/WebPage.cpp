#include "hosts/WebPage.h"

#include <algorithm>

namespace zarn {

const WebFile* FindWebFile(std::string_view path) {
  if (path == "/") path = "/index.html";
  const std::span<const WebFile> files = WebFiles();
  const auto file =
      std::find_if(files.begin(), files.end(), [path](const WebFile& f) { return f.path == path; });
  return file == files.end() ? nullptr : &*file;
}

}  // namespace zarn
