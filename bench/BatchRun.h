#pragma once
#include <filesystem>
#include <string>

namespace zarn {

// The file a local run of the program writes when it is fed `keys` on standard input, with no
// terminal at all, in the empty directory `dir`.
struct WrittenFile {
  std::string name;
  std::string bytes;
};
WrittenFile BatchRun(const std::string& program, const std::string& keys,
                     const std::filesystem::path& dir);

}  // namespace zarn
