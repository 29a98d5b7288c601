#pragma once
// The printer: receives byte blocks, as the machine's printer interface did.
// Where the bytes go (spool files in a folder, a device) is chosen at start-up.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
  // Told once each whole hardcopy has left the program for good (its spool
  // file in place, or its print job accepted), with a one-line notice a front
  // end may show, such as "hardcopy-003.prn written".
  // The name of what is printed next (the entry's sample ID), for a printer
  // that titles its jobs; the bytes are not touched by it.
  virtual void SetJobName(const std::string& /*name*/) {}
  // For a printer that draws its pages (a page picture, a print job of the
  // page): the byte stream to draw the next hardcopy's page from, in place
  // of the bytes it is sent, which it keeps or passes on as they are.
  virtual void SetPageStream(std::vector<std::uint8_t> /*stream*/) {}
  // For a printer that makes print jobs of pages: a PDF document to print as
  // the next hardcopy's job in place of its page.
  virtual void SetJobDocument(std::vector<std::uint8_t> /*pdf*/) {}
  using HardcopyListener = std::function<void(const std::string& notice)>;
  virtual void SetHardcopyListener(HardcopyListener listener) { listener_ = std::move(listener); }

 protected:
  void NotifyHardcopy(const std::string& notice) const {
    if (listener_) listener_(notice);
  }

 private:
  HardcopyListener listener_;
};

}  // namespace litvis
