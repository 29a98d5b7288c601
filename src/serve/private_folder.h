#pragma once
// The server's private folders under $TMPDIR (mode 0700): a screen
// session's hardcopies, a match worker's uploads. Each is named
// "litvis-KIND-PID-XXXXXX", PID the server's, so that what a server killed
// before it could clean up (SIGKILL, a crash) is known as such and removed
// by the next server to start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace litvis {

// A new private folder of that kind ("session", "match"); nothing on
// failure, with the reason in `why`.
std::optional<std::filesystem::path> MakePrivateFolder(std::string_view kind, std::string& why);

// Removes every private folder of this user's whose server has gone; the
// number removed. A server that still runs keeps its own.
int RemoveStalePrivateFolders();

}  // namespace litvis
