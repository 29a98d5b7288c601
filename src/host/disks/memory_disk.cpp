/*
 * Serves files from strings in memory: Open joins the components into a map key, looks it up, and
 * returns a reader that shares the bytes but keeps its own position.
 */
#include "host/disks/memory_disk.h"

#include <algorithm>
#include <cstring>

#include "text/ascii.h"

namespace litvis {

namespace {

class MemoryFile : public DiskFile {
 public:
  explicit MemoryFile(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    // position_ never passes the size, so the subtraction cannot wrap. Ten bytes read through a
    // buffer of 8 give 8, then 2, then 0.
    const std::size_t n = std::min(buffer.size(), bytes_->size() - position_);
    std::memcpy(buffer.data(), bytes_->data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

MemoryDisk::MemoryDisk(std::map<std::string, std::shared_ptr<const std::string>> files,
                       std::string name)
    : files_(std::move(files)), name_(std::move(name)) {}

std::unique_ptr<DiskFile> MemoryDisk::Open(const std::vector<std::string>& components,
                                           const std::string&) const {
  std::string path;
  for (const std::string& component : components) path += (path.empty() ? "" : "/") + component;
  // The exact name first, then one that differs only in letter case.
  auto found = files_.find(path);
  if (found == files_.end()) {
    // Keys are tried in map order, so with README and Readme both held, a request for readme gets
    // README.
    found = std::find_if(files_.begin(), files_.end(),
                         [&](const auto& file) { return EqualsIgnoringAsciiCase(file.first, path); });
  }
  if (found == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(found->second);
}

}  // namespace litvis
