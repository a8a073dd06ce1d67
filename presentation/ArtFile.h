#pragma once
#include <string_view>

// The raw bytes of a drawing from presentation/art/, embedded at build time; empty when there
// is no file of that name.
std::string_view EmbeddedArt(std::string_view name);
