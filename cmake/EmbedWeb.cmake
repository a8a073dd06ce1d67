# Writes OUTPUT, a C++ source that holds the page's files (INPUTS, a list that may be empty)
# for WebFiles() (hosts/WebPage.h): each file's path, content type, bytes, its bytes compressed
# by GZIP (gzip -n -9, so that the same bytes always give the same file) when that is smaller,
# and each form's ETag, the start of its SHA-256.
set(body "")
set(entries "")
set(index 0)

# A C++ initializer of a file's bytes, and the ETag of them.
function(embed_bytes file variable)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(SHA256 ${file} hash)
  string(SUBSTRING "${hash}" 0 32 tag)
  string(APPEND body "const char ${variable}[] = {${bytes} 0};\n")
  set(body "${body}" PARENT_SCOPE)
  set(${variable}_tag "\\\"${tag}\\\"" PARENT_SCOPE)
endfunction()

foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  get_filename_component(extension ${input} LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".woff")
    set(type "font/woff")
  else()
    message(FATAL_ERROR "${input}: no content type for ${extension} files")
  endif()

  embed_bytes(${input} kFile${index})
  file(SIZE ${input} size)
  set(gzipped ${OUTPUT}.${name}.gz)
  execute_process(COMMAND ${GZIP} -n -9 -c ${input} OUTPUT_FILE ${gzipped}
                  RESULT_VARIABLE gzipStatus)
  if(NOT gzipStatus EQUAL 0)
    message(FATAL_ERROR "${GZIP} could not compress ${input}")
  endif()
  file(SIZE ${gzipped} gzipSize)
  if(gzipSize LESS size)
    embed_bytes(${gzipped} kGzip${index})
    set(gzip "std::string_view(kGzip${index}, ${gzipSize}), \"${kGzip${index}_tag}\"")
  else()
    set(gzip "{}, {}")
  endif()
  file(REMOVE ${gzipped})
  string(APPEND entries "    {\"/${name}\", \"${type}\", std::string_view(kFile${index}, ${size}), "
                        "\"${kFile${index}_tag}\", ${gzip}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from the page's files; do not edit.
#include <iterator>
#include <span>
#include <string_view>

#include \"hosts/WebPage.h\"

namespace zarn {

namespace {
${body}
// A last row that is no file, so that the table is never empty.
const WebFile kFiles[] = {
${entries}    {},
};
}  // namespace

std::span<const WebFile> WebFiles() {
  return {kFiles, std::size(kFiles) - 1};
}

}  // namespace zarn
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
