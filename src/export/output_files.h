#pragma once
// Files that appear whole: each is written under a temporary name in its
// folder and then renamed, so a reader never sees half a file and an
// interrupted run leaves no file that looks finished.

#include <filesystem>
#include <string>
#include <string_view>

namespace litvis {

enum class Overwrite { kRefuse, kReplace };

// Makes the folder (and its parents) when missing. Throws std::runtime_error
// with a one-line reason.
void PrepareOutputFolder(const std::filesystem::path& folder);

// Writes `bytes` to `path` whole. With kRefuse an existing file is left
// alone and the write fails. Throws std::runtime_error naming the path.
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, Overwrite mode);

}  // namespace litvis
