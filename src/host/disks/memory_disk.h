#pragma once
// A disk whose files are held in memory (files sent to the server): names
// match case-insensitively, as on a folder disk, and nothing on the host
// is opened.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/disk.h"

namespace litvis {

class MemoryDisk : public Disk {
 public:
  // `files` by their paths on the disk, '/' between parts; named `name`
  // in messages.
  MemoryDisk(std::map<std::string, std::shared_ptr<const std::string>> files, std::string name);

  std::unique_ptr<DiskFile> Open(const std::vector<std::string>& components,
                                 const std::string& where) const override;
  std::string Describe() const override { return name_; }

 private:
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::string name_;
};

}  // namespace litvis
