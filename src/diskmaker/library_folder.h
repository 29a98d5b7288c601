#pragma once
// The folder make-disk reads spectra from. Every file is opened beneath the
// folder's own descriptor, so that no name (an absolute path, ".." above the
// folder, a symbolic link pointing out of it) reaches a file outside, and
// the object checked is the object read: only a regular file is read.

#include <string>
#include <string_view>
#include <vector>

namespace litvis {

class LibraryFolder {
 public:
  // Raises MakeDiskError when `root` is no folder.
  explicit LibraryFolder(const std::string& root);
  ~LibraryFolder();
  LibraryFolder(const LibraryFolder&) = delete;
  LibraryFolder& operator=(const LibraryFolder&) = delete;

  const std::string& Root() const { return root_; }

  // The whole file at `relative` (a path inside the folder, '/' between
  // parts). Raises MakeDiskError naming the path and what is wrong; the
  // message never holds the file's content.
  std::string Read(std::string_view relative) const;

  // Whether `relative` names a regular file inside the folder.
  bool IsFile(std::string_view relative) const;

  // Every regular file under the folder, as relative paths sorted by name;
  // links are never followed.
  std::vector<std::string> Files() const;

 private:
  std::string root_;
  int fd_ = -1;
};

}  // namespace litvis
