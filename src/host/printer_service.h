#pragma once
// Where the machine's printer bytes go on this host: spool files in a folder,
// or a device or file that receives them unchanged.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "machine/printer.h"

namespace litvis {

// The printer service. `path` a folder (or no path: the current folder):
// every hardcopy becomes the next free "hardcopy-NNN.prn" there, holding the
// exact byte stream, and beside it "hardcopy-NNN.png", the page as the printer
// would print it. `path` anything else (a printer device, a file): the bytes
// are written there unchanged, appended to a regular file that exists already.
// Nothing is opened before the first Send; no existing file is ever
// overwritten or written through a link, and a numbered file appears only
// whole. A printer that cannot be opened or written raises
// RunTimeError(ErrorKind::kDeviceIoError, <the path>, <why>): so does a
// device that takes no byte for `stallTimeout`, or a FIFO nobody reads.
inline constexpr std::chrono::milliseconds kPrinterStallTimeout{10000};
std::unique_ptr<Printer> OpenPrinterService(
    const std::optional<std::filesystem::path>& path,
    std::chrono::milliseconds stallTimeout = kPrinterStallTimeout);

}  // namespace litvis
