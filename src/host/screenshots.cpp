#include "host/screenshots.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <system_error>

#include "host/host_io.h"
#include "machine/run_time_error.h"
#include "picture/png_image.h"
#include "picture/screen_image.h"

namespace litvis {

namespace {

// The number of a name "screen-NNN.png" (any count of digits), or 0.
int ScreenshotNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "screen-";
  constexpr std::string_view kSuffix = ".png";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return 0;
  }
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  int number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.front() == '+') return 0;
  return number;
}

}  // namespace

std::function<void(const ScreenView&)> MakeScreenshotObserver(std::filesystem::path dir) {
  struct State {
    std::filesystem::path dir;
    UniqueFd folder;
    int next = 0;
  };
  auto state = std::make_shared<State>();
  state->dir = std::move(dir);
  return [state](const ScreenView& view) {
    const std::string where = state->dir.string();
    if (!state->folder) {
      // The folder is taken once; its pictures are then made beside those
      // of earlier runs, numbered after the highest there.
      OpenResult folder = OpenFolder(state->dir);
      if (folder.status != OpenStatus::kOpened) {
        throw RunTimeError(ErrorKind::kDeviceIoError, where, folder.reason);
      }
      std::error_code error;
      int highest = 0;
      for (const std::string& name : FolderEntries(folder.fd.Get(), error)) {
        highest = std::max(highest, ScreenshotNumber(name));
      }
      if (error) throw RunTimeError(ErrorKind::kDeviceIoError, where, error.message());
      state->folder = std::move(folder.fd);
      state->next = highest + 1;
    }
    const std::vector<std::uint8_t> png = EncodePng(ComposeScreen(view));
    // Written whole under a hidden name, then given the first free number:
    // a name already taken (a file, a folder, a link, dangling or not) is
    // passed over and never written through.
    std::error_code error;
    PendingFile file = PendingFile::Create(state->folder.Get(), "screen.png", error);
    if (!file.Valid() || !WriteAll(file.Fd(), png, error)) {
      throw RunTimeError(ErrorKind::kDeviceIoError, where, error.message());
    }
    for (;;) {
      if (state->next >= 999999999) {
        throw RunTimeError(ErrorKind::kDeviceIoError, where, "no screenshot number is free");
      }
      char name[32];
      std::snprintf(name, sizeof name, "screen-%03d.png", state->next++);
      if (file.Publish(error, name)) return;
      if (error != std::errc::file_exists) {
        throw RunTimeError(ErrorKind::kDeviceIoError, where, error.message());
      }
    }
  };
}

}  // namespace litvis
