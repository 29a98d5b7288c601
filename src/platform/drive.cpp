/*
 * Turns a "b:" name into a host path inside the current disk folder, and loads the file found
 * there into memory as a sequential file. OpenInput relies on Resolve, which checks the name,
 * reduces it to plain components, matches them one folder at a time and finally tests the
 * link-free result against the disk's root. A missing file comes back from Resolve as an empty
 * path, while a refused name or missing disk throws.
 */
#include "platform/drive.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/run_time_error.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

// Folds only ASCII A to Z, so the result does not depend on the locale; bytes from 0x80 up must
// match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The entry of `folder` whose name matches `component`; an exact match wins
// over one that differs only in letter case.
fs::path MatchEntry(const fs::path& folder, const std::string& component) {
  std::error_code ec;
  fs::path exact = folder / component;
  // The link itself is examined, not its target, so a dangling link counts as a match here and
  // fails later in Resolve.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualsIgnoringCase(it->path().filename().string(), component)) return it->path();
  }
  return {};
}

// Compares whole components, so /d/ab is not inside /d/a although the text begins alike. Both
// paths must already be canonical.
bool IsInside(const fs::path& inner, const fs::path& root) {
  auto r = root.begin();
  auto i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (i == inner.end() || *i != *r) return false;
  }
  return true;
}

}  // namespace

Drive::Drive(fs::path disk) : current_(disk), data_(std::move(disk)) {}

Drive::Drive(fs::path controlDisk, fs::path dataDisk)
    : current_(std::move(controlDisk)), data_(std::move(dataDisk)) {}

void Drive::SwapToDataDisk() { current_ = data_; }

fs::path Drive::Resolve(std::string_view name) const {
  const std::string where(name);
  if (name.size() < 2 || (name[0] != 'b' && name[0] != 'B') || name[1] != ':') {
    throw RunTimeError(ErrorKind::kBadFileName, where);
  }
  std::error_code ec;
  if (!fs::is_directory(current_, ec)) throw RunTimeError(ErrorKind::kDiskNotReady, where);
  // The root is made canonical too, or a disk folder reached through a link would never match the
  // canonical file path below.
  const fs::path root = fs::canonical(current_, ec);
  if (ec) throw RunTimeError(ErrorKind::kDiskNotReady, where);

  // Split into components at either separator; ".." may not climb above the
  // disk's root folder.
  std::vector<std::string> parts;
  std::string part;
  // Works on the text alone: "b:a\..\c" leaves just "c", even when "a" does not exist. Doubled
  // separators and "." add nothing.
  auto flush = [&] {
    if (part == "..") {
      if (parts.empty()) throw RunTimeError(ErrorKind::kBadFileName, where);
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (std::size_t i = 2; i < name.size(); ++i) {
    const char ch = name[i];
    if (ch == '\\' || ch == '/') {
      flush();
    } else if (ch == '\0') {
      throw RunTimeError(ErrorKind::kBadFileName, where);
    } else {
      part.push_back(ch);
    }
  }
  // The last component has no separator after it, so it is flushed here.
  flush();
  if (parts.empty()) throw RunTimeError(ErrorKind::kBadFileName, where);

  fs::path path = root;
  for (const std::string& component : parts) {
    fs::path next = MatchEntry(path, component);
    if (next.empty()) return {};
    path = next;
  }
  // A symbolic link anywhere on the way may point out of the disk.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return {};
  if (!IsInside(real, root)) throw RunTimeError(ErrorKind::kBadFileName, where);
  return real;
}

SequentialFile Drive::OpenInput(std::string_view name) const {
  const std::string where(name);
  const fs::path path = Resolve(name);
  std::error_code ec;
  // Only plain files: a folder or a device is no file of the disk.
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    throw RunTimeError(ErrorKind::kFileNotFound, where);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunTimeError(ErrorKind::kFileNotFound, where);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RunTimeError(ErrorKind::kDiskNotReady, where);
  // The file carries the name as the caller gave it, not the host path.
  return SequentialFile(where, std::move(bytes));
}

}  // namespace litvis
