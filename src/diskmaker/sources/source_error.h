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

// A spectrum (or a file of spectra) a library could not take, and the one
// line that says why.
struct Refusal {
  std::string reference;  // the file, or FILE#NAME
  std::string why;        // a line naming the file and what is wrong
};

}  // namespace litvis
