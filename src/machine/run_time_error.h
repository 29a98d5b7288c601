#pragma once
// The run-time errors of the emulated machine. Every failing operation ends
// the run by throwing RunTimeError; main catches it once and shows the report.

#include <stdexcept>
#include <string>
#include <string_view>

namespace litvis {

enum class ErrorKind {
  kFileNotFound,
  kDiskNotReady,
  kInputPastEnd,
  kOverflow,
  kTypeMismatch,
  kDivisionByZero,
  kIllegalFunctionCall,
  // Added by this platform: a "b:" name that would leave the disk.
  kBadFileName,
  // Added by this platform: the printer could not be opened or written.
  kDeviceIoError,
};

// The fixed message text of an error, as the report shows it.
std::string_view ErrorMessage(ErrorKind kind);

class RunTimeError : public std::runtime_error {
 public:
  // `where` names the operation or file the error arose in, for the report.
  RunTimeError(ErrorKind kind, std::string where);
  // `detail` says in the host's terms why (permission denied, a FAT chain
  // that loops, ...): never on the screen, only on the line written to
  // standard error after it.
  RunTimeError(ErrorKind kind, std::string where, std::string detail);

  ErrorKind Kind() const { return kind_; }
  std::string_view Message() const { return ErrorMessage(kind_); }
  const std::string& Where() const { return where_; }
  const std::string& Detail() const { return detail_; }

 private:
  ErrorKind kind_;
  std::string where_;
  std::string detail_;
};

// The line standard error gets for a run-time error: the report, and the
// host's reason in parentheses when it has one.
std::string ErrorLine(const RunTimeError& error);

}  // namespace litvis
