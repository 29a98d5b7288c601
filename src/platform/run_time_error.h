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

  ErrorKind Kind() const { return kind_; }
  std::string_view Message() const { return ErrorMessage(kind_); }
  const std::string& Where() const { return where_; }

 private:
  ErrorKind kind_;
  std::string where_;
};

}  // namespace litvis
