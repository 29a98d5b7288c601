/*
 * Delivers a file's bytes from a block buffer that is refilled on demand and stops at the first
 * end-of-file mark. AtEnd drives the reading: once pos_ reaches end_ it calls Fill, so the other
 * readers check it before they touch the buffer. A file built from bytes in memory starts with its
 * only block loaded and ended_ set.
 */
#include "machine/sequential_file.h"

#include <cstring>
#include <span>

#include "machine/run_time_error.h"

namespace litvis {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::uint8_t kEndOfFileMark = 0x1a;

}  // namespace

SequentialFile::SequentialFile(std::string name, std::unique_ptr<DiskFile> file)
    : name_(std::move(name)),
      file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes)),
      capacity_(kBufferBytes) {}

SequentialFile::SequentialFile(std::string name, std::string bytes)
    : name_(std::move(name)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size())),
      capacity_(bytes.size()),
      end_(bytes.size()) {
  ended_ = true;
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  if (end_ == 0) return;  // no bytes: an empty buffer has no data to search
  const void* mark = std::memchr(buffer_.get(), kEndOfFileMark, end_);
  if (mark != nullptr)
    end_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - buffer_.get());
}

// Call only when the block is used up: the whole of end_ goes into consumed_ before pos_ returns
// to 0, which keeps Position() continuous across blocks.
bool SequentialFile::Fill() {
  if (ended_ || !file_) return false;
  consumed_ += end_;
  pos_ = 0;
  end_ = 0;
  while (end_ == 0) {
    const std::size_t got = file_->Read(std::span<std::uint8_t>(buffer_.get(), capacity_));
    if (got == 0) {
      ended_ = true;
      return false;
    }
    end_ = got;
  }
  // The data end at the first end-of-file mark: nothing after it is read.
  const void* mark = std::memchr(buffer_.get(), kEndOfFileMark, end_);
  if (mark != nullptr) {
    end_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - buffer_.get());
    ended_ = true;
    file_.reset();
  }
  // A mark in the block's first byte leaves no data, so this is false although bytes were read.
  return end_ > 0;
}

// A line may span blocks, so each pass takes what the buffer holds and AtEnd loads more; the last
// line needs no CR.
std::string SequentialFile::ReadLine(std::size_t keep) {
  if (AtEnd()) throw RunTimeError(ErrorKind::kInputPastEnd, name_);
  std::string line;
  while (!AtEnd()) {
    // Take the rest of the line from the buffer at once.
    const std::uint8_t* start = buffer_.get() + pos_;
    const std::size_t available = end_ - pos_;
    const void* cr = std::memchr(start, '\r', available);
    const std::size_t length =
        cr != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - start)
                      : available;
    if (line.size() < keep) {
      const std::size_t room = keep - line.size();
      line.append(reinterpret_cast<const char*>(start), length < room ? length : room);
    }
    pos_ += length;
    if (cr != nullptr) {
      // Peek may refill the buffer here, so an LF that opens the next block is still taken with
      // its CR.
      ++pos_;
      if (Peek() == '\n') ++pos_;
      break;
    }
  }
  return line;
}

}  // namespace litvis
