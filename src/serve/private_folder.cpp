/*
 * Makes folders with mkdtemp and sweeps up those left behind. The sweep parses the very name the
 * maker builds, so a change to the pattern must reach both functions, and a new kind must be added
 * to kKinds.
 */
#include "serve/private_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace litvis {

namespace {

constexpr std::string_view kKinds[] = {"session", "match"};

std::string Prefix(std::string_view kind) { return "litvis-" + std::string(kind) + "-"; }

}  // namespace

std::optional<std::filesystem::path> MakePrivateFolder(std::string_view kind, std::string& why) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) /
                         (Prefix(kind) + std::to_string(getpid()) + "-XXXXXX"))
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why = "cannot make a private folder: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  return std::filesystem::path(pattern);
}

int RemoveStalePrivateFolders() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return 0;
  int removed = 0;
  for (const auto& item : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = item.path().filename().string();
    for (const std::string_view kind : kKinds) {
      const std::string prefix = Prefix(kind);
      if (!name.starts_with(prefix)) continue;
      const std::string rest = name.substr(prefix.size());
      const std::size_t dash = rest.find('-');
      // One to nine digits must stand before the dash, so that stol can neither throw nor
      // overflow: "4711-ab12cd" has its dash at 4 and passes, "47x1-ab12cd" has its first
      // non-digit at 2 and is skipped.
      if (dash == std::string::npos || dash == 0 || dash > 9 ||
          rest.find_first_not_of("0123456789") != dash) {
        continue;
      }
      const pid_t owner = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
      // Only a folder of this user's, never through a link, whose server is
      // gone.
      struct stat info {};
      if (lstat(item.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
          info.st_uid != geteuid()) {
        continue;
      }
      // Signal 0 only asks whether the process exists. EPERM means that it does, under another
      // user, so ESRCH alone counts as gone.
      if (owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
      std::error_code removeError;
      std::filesystem::remove_all(item.path(), removeError);
      if (!removeError) ++removed;
    }
  }
  return removed;
}

}  // namespace litvis
