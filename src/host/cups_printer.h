#pragma once
// Hardcopies through the host's print system. Every hardcopy becomes one
// print job: the page as the dot-matrix printer would print it, as a PDF at
// the old printer's dot pitch, or for a queue whose printer still speaks the
// command set, the byte stream itself unchanged ("raw").
//
// The print system's client library is loaded when such a printer is asked
// for, so that every other run starts as it did.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/printer.h"

namespace litvis {

struct CupsTarget {
  std::string queue;  // empty: the server's default queue
  bool raw = false;   // the byte stream unchanged, for a raw queue
};

// "cups", "cups:QUEUE", "cups-raw:QUEUE" as the command line names them;
// anything else is no print-system printer (a path). A name with nothing
// after the colon is empty in `why`'s sense: nullopt with `why` set.
std::optional<CupsTarget> ParseCupsTarget(std::string_view value, std::string& why);

// Whether this build can print through the print system at all (its
// headers were there when it was built).
bool CupsBuiltIn();

// How long a print server may stay silent before a job is given up.
inline constexpr std::chrono::milliseconds kCupsTimeout{10000};

struct CupsPrinterSettings {
  CupsTarget target;
  // Also keep every hardcopy as spool files in this folder, as --printer DIR
  // does.
  std::optional<std::filesystem::path> copyFolder;
  // The server, as CUPS names one ("/run/cups/cups.sock", "host:631");
  // empty: the one the environment and the client configuration give.
  std::string server;
  // The longest the server may stay silent before the job is given up.
  std::chrono::milliseconds timeout = kCupsTimeout;
};

// Loads the client library (RunTimeError kDeviceIoError, with the reason,
// when it cannot be loaded). Nothing is sent to the server before the end of
// the first hardcopy. A job that cannot be made raises
// RunTimeError(ErrorKind::kDeviceIoError, "cups:QUEUE", <which and why>):
// no server, no such queue, a queue stopped or refusing, a server silent
// for the timeout. Earlier jobs and files are not touched.
std::unique_ptr<Printer> OpenCupsPrinter(const CupsPrinterSettings& settings);

}  // namespace litvis
