# Writes OUTPUT, a C++ source that holds the bytes of each file in INPUTS, found by file name
# through EmbeddedArt() (presentation/ArtFile.h).
set(body "")
set(entries "")
set(index 0)
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from presentation/art/*.ans; do not edit.
#include <string_view>
#include <utility>

#include \"presentation/ArtFile.h\"

namespace zarn {
namespace {
${body}
const std::pair<std::string_view, std::string_view> kFiles[] = {
${entries}    {\"\", std::string_view()},
};
}  // namespace

std::string_view EmbeddedArt(std::string_view name) {
  for (const auto& [fileName, bytes] : kFiles)
    if (fileName == name) return bytes;
  return {};
}

}  // namespace zarn
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
