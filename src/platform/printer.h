#pragma once
// The printer: receives byte blocks, as the machine's printer interface did.
// Where the bytes go (spool files in a folder, a device) is chosen at start-up.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace litvis {

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends one block; all its bytes reach the printer in order, or
  // "Device I/O error" is raised.
  virtual void Send(std::span<const std::uint8_t> block) = 0;
  // The host files written so far (for the note at the end of the run).
  virtual std::vector<std::filesystem::path> FilesWritten() const { return {}; }
};

// The printer service: a folder gets one numbered spool file per hardcopy,
// anything else (a device, a file) gets the bytes unchanged. No path: the
// current folder.
std::unique_ptr<Printer> OpenPrinterService(const std::optional<std::filesystem::path>& path);

}  // namespace litvis
