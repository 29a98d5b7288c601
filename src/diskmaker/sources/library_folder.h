#pragma once
// The folder spectra are read from. Every file is opened beneath the
// folder's own descriptor, so that no name (an absolute path, ".." above the
// folder, a symbolic link pointing out of it) reaches a file outside, and
// the object checked is the object read: only a regular file is read.
// Files are read in blocks, never whole, and none larger than a spectral
// library could need is read at all.
//
// A folder may also be held in memory (files sent to the server, say): the
// same reading over named byte buffers, with the same names refused.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_io.h"

namespace litvis {

// No spectral library needs more: 30,000 spectra of 2,151 float32 channels
// come to 258 MB.
inline constexpr std::uint64_t kLargestLibraryFile = 512ull << 20;

// Files held in memory, by their paths inside the folder ('/' between
// parts); the bytes are shared, never copied, by every reading.
using MemoryFiles = std::map<std::string, std::shared_ptr<const std::string>>;

// One file of the folder, open for reading.
class LibraryFile {
 public:
  LibraryFile(UniqueFd fd, std::string name, std::uint64_t size)
      : fd_(std::move(fd)), name_(std::move(name)), size_(size) {}
  LibraryFile(std::shared_ptr<const std::string> bytes, std::string name)
      : name_(std::move(name)), size_(bytes->size()), bytes_(std::move(bytes)) {}

  const std::string& Name() const { return name_; }  // as given, for messages
  std::uint64_t Size() const { return size_; }

  // Up to `size` bytes from the current position; 0 at the end.
  std::size_t Read(char* into, std::size_t size);
  // Exactly `size` bytes at `offset` (raises SourceError when the file is
  // shorter or cannot be read).
  void ReadAt(std::uint64_t offset, char* into, std::size_t size);
  // Back to the first byte.
  void Rewind();
  // Raises SourceError naming the file when it is larger than
  // kLargestLibraryFile.
  void RefuseIfHuge() const;

 private:
  UniqueFd fd_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::shared_ptr<const std::string> bytes_;  // a file held in memory
  std::uint64_t position_ = 0;                // where Read goes on in it
};

class LibraryFolder {
 public:
  // Raises SourceError when `root` is no folder.
  explicit LibraryFolder(const std::string& root);
  // A folder of `files` held in memory; `name` says what it is in messages.
  LibraryFolder(std::string name, MemoryFiles files);

  const std::string& Root() const { return root_; }
  // The files of a folder held in memory; none for one on disk.
  const MemoryFiles* Memory() const { return memory_ ? &*memory_ : nullptr; }

  // The file at `relative` (a path inside the folder, '/' between parts).
  // Raises SourceError naming the path and what is wrong.
  LibraryFile Open(std::string_view relative) const;

  // The first `size` bytes of the file, or all of a shorter one; none when
  // there is no such regular file or it cannot be read.
  std::optional<std::string> Head(std::string_view relative, std::size_t size) const;

  // Whether `relative` names a regular file inside the folder.
  bool IsFile(std::string_view relative) const;

  // Whether `relative` names a folder inside the folder.
  bool IsFolder(std::string_view relative) const;

  // Every regular file under the folder, as relative paths sorted by name;
  // links are never followed. Listed once and remembered; readers on
  // several threads may share the folder.
  const std::vector<std::string>& Files() const;

  // Every regular file under the folder `relative` inside it ("" for the
  // folder itself), as relative paths sorted by name; none when it is no
  // folder. Not remembered.
  std::vector<std::string> FilesUnder(std::string_view relative) const;

  // The regular files directly in the folder `relative` ("" for the folder
  // itself), as relative paths sorted by name; none when it is no folder.
  std::vector<std::string> FilesIn(std::string_view relative) const;

 private:
  std::string root_;
  UniqueFd fd_;
  std::optional<MemoryFiles> memory_;
  mutable std::mutex listing_;
  mutable std::vector<std::string> files_;
  mutable bool listed_ = false;
};

}  // namespace litvis
