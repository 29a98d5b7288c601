#pragma once
// The one error of the spectral-library readers. Its message is a whole
// line for a person: the file, where in it (line, field, spectrum or
// channel) and what is wrong; it never quotes the file's bytes.

#include <stdexcept>
#include <string>
#include <utility>

namespace litvis {

class SourceError : public std::runtime_error {
 public:
  explicit SourceError(const std::string& message) : std::runtime_error(message) {}
};

// A file the spectrum needs (a wavelength table), named `wanted*`, is not
// in the folder read.
class CompanionMissing : public SourceError {
 public:
  CompanionMissing(const std::string& message, std::string wanted)
      : SourceError(message), wanted_(std::move(wanted)) {}
  const std::string& Wanted() const { return wanted_; }

 private:
  std::string wanted_;
};

}  // namespace litvis
