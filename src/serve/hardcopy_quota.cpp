#include "serve/hardcopy_quota.h"

#include <filesystem>
#include <system_error>

namespace litvis {

QuotaPrinter::QuotaPrinter(std::unique_ptr<Printer> kept, HardcopyQuota quota,
                           std::function<void(const std::string& notice)> dropped)
    : kept_(std::move(kept)), quota_(quota), dropped_(std::move(dropped)) {}

// The program names every hardcopy before it prints it: the one moment a
// hardcopy is known to begin, and so where the quota is weighed.
void QuotaPrinter::SetJobName(const std::string& name) {
  ++started_;
  if (!dropping_) {
    // What the kept hardcopies hold on the host: their streams and pictures.
    std::size_t kept = 0;
    for (const std::filesystem::path& file : kept_->FilesWritten()) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(file, ec);
      if (!ec) kept += static_cast<std::size_t>(size);
    }
    dropping_ = started_ > quota_.hardcopies || kept >= quota_.bytes;
  }
  if (dropping_) {
    if (dropped_) {
      dropped_("hardcopy not kept: this session keeps at most " +
               std::to_string(quota_.hardcopies) + " hardcopies and " +
               std::to_string(quota_.bytes >> 20) + " MiB");
    }
    return;
  }
  kept_->SetJobName(name);
}

void QuotaPrinter::Send(std::span<const std::uint8_t> block) {
  if (!dropping_) kept_->Send(block);
}

std::vector<std::filesystem::path> QuotaPrinter::FilesWritten() const {
  return kept_->FilesWritten();
}

void QuotaPrinter::SetPageStream(std::vector<std::uint8_t> stream) {
  // Given before the hardcopy is named. Once one is dropped every later one
  // is too, so a page kept here is never drawn for a hardcopy it was not
  // made for.
  kept_->SetPageStream(std::move(stream));
}

void QuotaPrinter::SetJobDocument(std::vector<std::uint8_t> pdf) {
  kept_->SetJobDocument(std::move(pdf));
}

void QuotaPrinter::SetHardcopyListener(HardcopyListener listener) {
  kept_->SetHardcopyListener(std::move(listener));
}

}  // namespace litvis
