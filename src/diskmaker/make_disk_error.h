#pragma once
// The one error type of the disk maker. Its message is the whole line the
// user sees: which input, which row and which field, and what is wrong.

#include <stdexcept>
#include <string>

namespace litvis {

class MakeDiskError : public std::runtime_error {
 public:
  explicit MakeDiskError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace litvis
