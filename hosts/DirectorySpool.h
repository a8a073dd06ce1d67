#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/ApplicationSpool.h"
#include "core/FileSystem.h"
#include "hosts/Spool.h"
#include "hosts/UtcTime.h"

namespace zarn {

// The spool as a directory: each application lands there under a name of its own, made of the
// time of its commit, the node and the name a local run would write (SpoolFileName).
class DirectorySpool final : public ApplicationSpool {
 public:
  // An application the spool has taken.
  struct Entry {
    std::string fileName;  // its name in the directory
    UtcSeconds time{};     // the time its name was made of
  };

  DirectorySpool(std::string directory, int node, UtcClock clock);

  FsResult begin() override;
  FsResult write(std::string_view bytes) override;
  FsResult commit(const std::string& name) override;
  void abandon() override;

  const std::string& directory() const { return directory_; }
  // The application committed last; none until one is.
  const std::optional<Entry>& committed() const { return committed_; }
  // Takes the committed application out of the spool again, for a session that ends as a
  // carrier loss does: its name is removed while it is still the file this spool wrote.
  void withdraw();

 private:
  std::string directory_;
  int node_;
  UtcClock clock_;
  SpoolFile file_;
  bool begun_ = false;
  std::optional<Entry> committed_;
  FileSystem::FileId committedFile_;
};

}  // namespace zarn
