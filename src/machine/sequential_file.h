#pragma once
// A sequential input file, opened as file 1. The data end at the physical end
// of the file or at the first end-of-file mark (1Ah), whichever comes first.
// The file is read through a buffer of fixed size, so a file of any length
// needs the same little memory. Field input (the scanner shared by every
// reader) lives in field_scanner.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/disk.h"

namespace litvis {

class SequentialFile {
 public:
  // `name` is the name the program opened the file by, for error reports.
  SequentialFile(std::string name, std::unique_ptr<DiskFile> file);
  // A file whose bytes are all here already (tests, fuzzers).
  SequentialFile(std::string name, std::string bytes);

  const std::string& Name() const { return name_; }
  // True when no byte remains before the end of the data.
  bool AtEnd() { return pos_ >= end_ && !Fill(); }
  // The next byte (0..255) without taking it; -1 at the end of the data.
  int Peek() { return AtEnd() ? -1 : buffer_[pos_]; }
  // Takes the next byte; -1 at the end of the data.
  int Get() { return AtEnd() ? -1 : buffer_[pos_++]; }
  // Whole-line input: the bytes up to the next CR, which is consumed together
  // with an LF directly after it. Raises "Input past end of file" when no
  // byte is left. Only the first `keep` bytes of the line are returned; the
  // rest is read past, so a reader that needs only the front of a line (or
  // nothing of it) never holds a long one.
  std::string ReadLine(std::size_t keep = std::string::npos);

  // The bytes read in but not yet taken (empty only at the end of the data),
  // for scanners that look ahead along a run of bytes; Skip takes `count` of
  // them (at most the window's size).
  std::string_view Window() {
    if (AtEnd()) return {};
    return {reinterpret_cast<const char*>(buffer_.get()) + pos_, end_ - pos_};
  }
  void Skip(std::size_t count) { pos_ += count; }

  // Bytes taken so far from the start of the file.
  std::size_t Position() const { return consumed_ + pos_; }

 private:
  // Reads the next block; false at the end of the data.
  bool Fill();

  std::string name_;
  std::unique_ptr<DiskFile> file_;
  // Never zeroed: only the bytes a read has filled, [0, end_), are looked at.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t consumed_ = 0;
  // Set at the physical end or the end-of-file mark: nothing more is read.
  bool ended_ = false;
};

}  // namespace litvis
