#pragma once
// Helpers shared by the hardcopy and printer tests: planes with known
// pictures, a printer that records what it is sent, and scratch folders.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "hardcopy/hardcopy.h"
#include "machine/graphics_plane.h"
#include "machine/printer.h"
#include "picture/png_image.h"

namespace litvis::testing {

class RecordingPrinter : public Printer {
 public:
  void Send(std::span<const std::uint8_t> block) override {
    calls.emplace_back(block.begin(), block.end());
  }
  std::vector<std::uint8_t> Stream() const {
    std::vector<std::uint8_t> all;
    for (const auto& call : calls) all.insert(all.end(), call.begin(), call.end());
    return all;
  }
  std::vector<std::vector<std::uint8_t>> calls;
};

// The bytes a hardcopy of `plane` sends, in one piece.
inline std::vector<std::uint8_t> StreamOf(const GraphicsPlane& plane) {
  RecordingPrinter printer;
  PrintHardcopy(plane, printer);
  return printer.Stream();
}

// A picture that is not symmetric in any direction, so that a turned,
// mirrored or shifted printout cannot match it: the screen frame, a long
// diagonal, an "L" near the top left corner, a dot near the right edge and a
// scatter of dots that gives every byte value a chance.
inline GraphicsPlane FigurePlane() {
  GraphicsPlane plane;
  plane.Box(0, 0, 639, 399);
  plane.Line(10, 390, 600, 20);
  plane.Line(20, 20, 20, 80);
  plane.Line(20, 80, 50, 80);
  plane.SetDot(630, 200);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % 640);
    seed = seed * 1103515245u + 12345u;
    const int y = static_cast<int>((seed >> 8) % 400);
    plane.SetDot(x, y);
  }
  return plane;
}

// The plane turned a quarter turn anticlockwise, as the page should show it:
// 400 dots wide, 640 high, the screen's right edge at the top.
inline GrayImage TurnedPlane(const GraphicsPlane& plane) {
  GrayImage image(GraphicsPlane::kHeight, GraphicsPlane::kWidth);
  for (int py = 0; py < image.height; ++py)
    for (int px = 0; px < image.width; ++px)
      if (plane.Dot(GraphicsPlane::kWidth - 1 - py, px)) image.Set(px, py, GrayImage::kBlack);
  return image;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the temporary folder, removed afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    MakeWritable();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Takes away the right to add files. Permission bits do not stop the
  // super-user, so the folder is also made immutable where the file system
  // allows it. False when nothing could make it unwritable.
  bool MakeUnwritable() {
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (!CanCreateFile()) return true;
    immutable_ = SetImmutable(true);
    return immutable_ && !CanCreateFile();
  }

  void MakeWritable() {
    if (immutable_) SetImmutable(false);
    immutable_ = false;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  }

 private:
  bool CanCreateFile() const {
    const auto probe = path_ / ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }

  bool SetImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path path_;
  bool immutable_ = false;
};

}  // namespace litvis::testing
