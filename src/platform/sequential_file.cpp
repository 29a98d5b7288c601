/*
 * Cuts a file's text at its first 1Ah byte, then hands it out line by line from the same read
 * position that Peek and Get use.
 */
#include "platform/sequential_file.h"

#include "platform/run_time_error.h"

namespace litvis {

SequentialFile::SequentialFile(std::string name, std::string bytes)
    : name_(std::move(name)), data_(std::move(bytes)) {
  const std::size_t mark = data_.find('\x1a');
  if (mark != std::string::npos) data_.resize(mark);
}

std::string SequentialFile::ReadLine() {
  if (AtEnd()) throw RunTimeError(ErrorKind::kInputPastEnd, name_);
  std::string line;
  while (!AtEnd()) {
    const char ch = data_[pos_++];
    if (ch == '\r') {
      if (!AtEnd() && data_[pos_] == '\n') ++pos_;
      break;
    }
    // An LF without a CR before it is data: "A\nB\r" is one line.
    line.push_back(ch);
  }
  return line;
}

}  // namespace litvis
