#include "tests/support/MemoryHost.h"

#include <stdexcept>
#include <string>

namespace zarn {

namespace {

class Absent : public FileSystem {
 public:
  FsResult openForWrite(const std::string& name, Handle&) override { refuse("open", name); }
  FsResult create(const std::string& name, FileId&) override { refuse("create", name); }
  void removeCreated(const std::string& name, const FileId&) override { refuse("remove", name); }
  FsResult truncateToZero(Handle) override { refuse("cut", "a file"); }
  FsResult write(Handle, std::string_view) override { refuse("write", "a file"); }
  FsResult close(Handle) override { refuse("close", "a file"); }

 private:
  [[noreturn]] static void refuse(const char* call, const std::string& name) {
    throw std::logic_error(std::string("the test machine has no file system, yet was asked to ") +
                           call + " " + name + "; give the MemoryMachine one");
  }
};

}  // namespace

FileSystem& NoFileSystem() {
  static Absent none;
  return none;
}

MemoryMachine::MemoryMachine(StandardStreams streams, FileSystem& fs)
    : machine(host, keyboard, fs, streams) {}

std::string MemoryMachine::row(int r) const {
  std::string s;
  for (int c = 1; c <= TextScreen::kCols; ++c)
    s.push_back(static_cast<char>(machine.screen.cell(r, c).glyph));
  return s;
}

}  // namespace zarn
