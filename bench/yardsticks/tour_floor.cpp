// The floor under a tour of the catalogue: read every file of both disks,
// convert every number in them with std::from_chars and write as many bytes
// as the tour writes. No program that shows the same entries can do less.
// Usage: tour_floor CONTROL_DISK DATA_DISK OUTPUT_BYTES

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Reads a whole file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool StartsNumber(char ch) { return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.'; }

// Converts every run of characters that starts a number; returns a sum so
// that the work cannot be left out.
double ParseNumbers(const std::string& text) {
  double sum = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (!StartsNumber(*p)) {
      ++p;
      continue;
    }
    float value = 0;
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec == std::errc() && next > p) {
      sum += value;
      p = next;
    } else {
      ++p;
    }
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tour_floor CONTROL_DISK DATA_DISK OUTPUT_BYTES\n");
    return 2;
  }
  double sum = 0;
  for (int disk = 1; disk <= 2; ++disk) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[disk], error)) {
      if (entry.is_regular_file(error)) sum += ParseNumbers(ReadAll(entry.path()));
    }
  }
  std::size_t left = std::strtoull(argv[3], nullptr, 10);
  std::vector<char> block(65536, sum == 0.5 ? 'y' : 'x');
  while (left > 0) {
    const std::size_t n = left < block.size() ? left : block.size();
    if (::write(STDOUT_FILENO, block.data(), n) <= 0) return 1;
    left -= n;
  }
  return 0;
}
