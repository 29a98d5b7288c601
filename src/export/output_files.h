#pragma once
// Files that appear whole: each is written under a temporary name in its
// folder and then renamed, so a reader never sees half a file and an
// interrupted run leaves no file that looks finished.
//
// The folder is held by a descriptor from the moment it is opened, and every
// file is created beneath that descriptor: if the folder's name is swapped
// for a link (or another folder) during the run, the files still go into the
// folder that was opened, never where the new name leads.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "host/host_io.h"

namespace litvis {

// The entry's sample ID made safe as part of a file name: NNN- (the entry
// number), then the ID with letters, digits, '-', '_' and '.' kept and
// anything else '_', never empty or a dot name.
std::string SafeFileStem(const CatalogEntry& entry, int number);
// The same for an ID as UTF-8 text (a library's, of any length).
std::string SafeFileStem(std::string_view id, int number);

enum class Overwrite { kRefuse, kReplace };

class OutputFolder {
 public:
  // Called with a file's name before it is written: where a test makes the
  // world change between two files (the folder's name swapped for a link),
  // at exactly that step rather than by chance.
  using Fault = std::function<void(const std::string& name)>;

  // Makes the folder (and its parents) when missing and opens it. Throws
  // std::runtime_error with a one-line reason naming the folder.
  static OutputFolder Open(const std::filesystem::path& folder, Fault fault = {});

  const std::filesystem::path& Path() const { return path_; }

  // Whether anything, even a dangling link, stands at `name` in the folder.
  bool Holds(const std::string& name) const;

  // Writes `bytes` whole as the file `name` (one component) in the folder.
  // With kRefuse an existing file is left alone and the write fails. Throws
  // std::runtime_error naming the file.
  void Write(const std::string& name, std::string_view bytes, Overwrite mode) const;

  // For a file another library writes by its path (a database): the file
  // is made under a hidden temporary name, written through TemporaryPath
  // (which reaches it through the folder's descriptor, wherever the
  // folder's name leads now), and appears as `name` only at Publish.
  // Throws std::runtime_error naming the file.
  PendingFile Begin(const std::string& name) const;
  std::string TemporaryPath(const PendingFile& file) const;
  void Publish(PendingFile& file, const std::string& name, Overwrite mode) const;

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  Fault fault_;
};

}  // namespace litvis
