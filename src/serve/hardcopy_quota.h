#pragma once
// A screen session's printer with a quota: past so many hardcopies, or so
// many bytes kept, a hardcopy's bytes are still taken (the program sees a
// printer that works, so its screens are the same) but dropped, and the
// page is told so once for each hardcopy not kept. The session's folder
// may be memory (a tmpfs), outside the session's own limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/printer.h"

namespace litvis {

struct HardcopyQuota {
  int hardcopies = 50;
  std::size_t bytes = std::size_t{32} << 20;
};

class QuotaPrinter : public Printer {
 public:
  // `kept` (the inner printer) takes the hardcopies within the quota;
  // `dropped` is told the notice for each one past it.
  QuotaPrinter(std::unique_ptr<Printer> kept, HardcopyQuota quota,
               std::function<void(const std::string& notice)> dropped);

  void Send(std::span<const std::uint8_t> block) override;
  std::vector<std::filesystem::path> FilesWritten() const override;
  void SetJobName(const std::string& name) override;
  void SetPageStream(std::vector<std::uint8_t> stream) override;
  void SetJobDocument(std::vector<std::uint8_t> pdf) override;
  void SetHardcopyListener(HardcopyListener listener) override;

 private:
  std::unique_ptr<Printer> kept_;
  HardcopyQuota quota_;
  std::function<void(const std::string&)> dropped_;
  int started_ = 0;        // hardcopies begun, kept or not
  bool dropping_ = false;  // this hardcopy and every later one are not kept
};

}  // namespace litvis
