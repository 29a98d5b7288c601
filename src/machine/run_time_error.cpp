/*
 * Builds the texts of a run-time error in layers. The fixed message of a kind gains " in " and the
 * place when one is named; that report becomes what(). ErrorLine alone adds the detail, in
 * parentheses, so what() never carries it.
 */
#include "machine/run_time_error.h"

namespace litvis {

std::string_view ErrorMessage(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kFileNotFound: return "File not found";
    case ErrorKind::kDiskNotReady: return "Disk not ready";
    case ErrorKind::kInputPastEnd: return "Input past end of file";
    case ErrorKind::kOverflow: return "Overflow";
    case ErrorKind::kTypeMismatch: return "Type mismatch";
    case ErrorKind::kDivisionByZero: return "Division by zero";
    case ErrorKind::kIllegalFunctionCall: return "Illegal function call";
    case ErrorKind::kBadFileName: return "Bad file name";
    case ErrorKind::kDeviceIoError: return "Device I/O error";
  }
  // Reached only by a value that is none of the nine enumerators.
  return "Unknown error";
}

namespace {

std::string ReportText(ErrorKind kind, const std::string& where) {
  std::string text(ErrorMessage(kind));
  if (!where.empty()) {
    text.append(" in ");
    text.append(where);
  }
  return text;
}

}  // namespace

// The base class is initialized before the members, so the report reads `where` before it is moved
// into where_.
RunTimeError::RunTimeError(ErrorKind kind, std::string where)
    : std::runtime_error(ReportText(kind, where)), kind_(kind), where_(std::move(where)) {}

RunTimeError::RunTimeError(ErrorKind kind, std::string where, std::string detail)
    : std::runtime_error(ReportText(kind, where)),
      kind_(kind),
      where_(std::move(where)),
      detail_(std::move(detail)) {}

std::string ErrorLine(const RunTimeError& error) {
  std::string line = error.what();
  if (!error.Detail().empty()) line += " (" + error.Detail() + ")";
  return line;
}

}  // namespace litvis
