#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace zarn {

// The raw bytes of a drawing from presentation/art/, embedded at build time; empty when there
// is no file of that name.
std::string_view EmbeddedArt(std::string_view name);

// The first `rows` lines of an .ans file, one per screen row: its bytes up to the end-of-file
// mark 0x1A, without the SAUCE record an ANSI editor appends (and the comment block before
// it), split at CR LF. Missing lines come back empty and extra ones are dropped, so whatever
// the file holds, the lines drawn after it land on the rows below the drawing.
std::vector<std::string_view> ArtLines(std::string_view file, std::size_t rows);

}  // namespace zarn
