/*
 * Turns a spooled printer byte stream into a PNG picture. Decode feeds the input to a
 * PrintoutDecoder block by block, RunPrintPreview takes the finished pages out of it, and
 * WritePicture stores them through a temporary file. The output is not touched until decoding has
 * succeeded and given at least one page. Failures that these steps report end in Fails, as one
 * line and exit status 1.
 */
#include "hardcopy/print_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/host_io.h"
#include "machine/run_time_error.h"
#include "picture/png_image.h"
#include "text/message_line.h"

namespace litvis {

namespace {

int Fails(const std::filesystem::path& file, std::string_view why) {
  SayLine("litvis print-preview: " + file.string() + ": " + std::string(why));
  return 1;
}

// The stream a block at a time: only the decoded pages are held, never the
// whole file.
enum class ReadOutcome { kDone, kCannotRead, kIsFolder };

ReadOutcome Decode(const std::filesystem::path& input, PrintoutDecoder& decoder) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the file type checks
  // below then turn it away.
  UniqueFd fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return ReadOutcome::kCannotRead;
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return ReadOutcome::kCannotRead;
  if (S_ISDIR(status.st_mode)) return ReadOutcome::kIsFolder;
  if (!S_ISREG(status.st_mode)) return ReadOutcome::kCannotRead;
  std::array<std::uint8_t, 1 << 16> block;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadOutcome::kCannotRead;
    if (n == 0) break;
    // Feed may take fewer bytes than it is offered, so the remainder is offered again. The loop
    // relies on each call taking at least one byte or throwing.
    std::span<const std::uint8_t> rest(block.data(), static_cast<std::size_t>(n));
    while (!rest.empty()) rest = rest.subspan(decoder.Feed(rest));
  }
  // Reached only at end of file: a read error returns earlier, so a partly read stream is not
  // finished as if it were whole.
  decoder.Finish();
  return ReadOutcome::kDone;
}

// Written whole under a hidden name beside the target, then renamed over it:
// the picture is either the old one or the new one, never half of one.
bool WritePicture(const std::vector<PrintedPage>& pages, const std::filesystem::path& output) {
  std::filesystem::path folderPath = output.parent_path();
  // A bare name such as "page.png" has an empty parent path and means the current folder.
  if (folderPath.empty()) folderPath = ".";
  OpenResult folder = OpenFolder(folderPath);
  if (folder.status != OpenStatus::kOpened) return false;
  const std::string name = output.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code error;
  PendingFile file = PendingFile::Create(folder.fd.Get(), name, error);
  if (!file.Valid()) return false;
  try {
    WritePrintoutPng(pages, file.Fd(), output.string());
  } catch (const RunTimeError&) {
    return false;
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete picture.
  if (::fsync(file.Fd()) != 0) return false;
  if (::renameat(folder.fd.Get(), file.TemporaryName().c_str(), folder.fd.Get(), name.c_str()) !=
      0) {
    return false;
  }
  return true;
}

}  // namespace

int RunPrintPreview(const std::filesystem::path& input, const std::filesystem::path& output) {
  PrintoutDecoder decoder;
  try {
    switch (Decode(input, decoder)) {
      case ReadOutcome::kDone:
        break;
      case ReadOutcome::kIsFolder:
        return Fails(input, "is a folder, not a printer file");
      case ReadOutcome::kCannotRead:
        return Fails(input, "cannot be read");
    }
  } catch (const PrintoutError& e) {
    return Fails(input, e.what());
  }
  const std::vector<PrintedPage> pages = decoder.TakePages();
  if (pages.empty()) return Fails(input, "nothing is printed");
  if (!WritePicture(pages, output)) return Fails(output, "cannot be written");
  return 0;
}

}  // namespace litvis
