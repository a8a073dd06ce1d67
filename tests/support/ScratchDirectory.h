#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn {

// A fresh temporary directory made the current one for the object's lifetime, then removed.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path home_;
  std::filesystem::path dir_;
};

// The whole content of a file, as bytes; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

}  // namespace zarn
