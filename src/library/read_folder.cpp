#include "library/read_folder.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "diskmaker/sources/library_scan.h"
#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "library/record_columns.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

// Files read ahead of the one being handed on: enough to keep every thread
// busy, few enough that a library is never held whole on its way to an
// index.
constexpr std::size_t kFilesAhead = 64;
// More threads than this only wait for one another on the files.
constexpr unsigned kMostThreads = 8;

unsigned ReadingThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  return std::clamp(cpus, 1u, kMostThreads);
}

std::size_t HashOf(const LibraryChannels& c) {
  // FNV-1a over the bytes of both arrays.
  std::size_t hash = 1469598103934665603ull;
  const auto mix = [&hash](const std::vector<float>& values) {
    for (const float v : values) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      hash = (hash ^ bits) * 1099511628211ull;
    }
    hash = (hash ^ values.size()) * 1099511628211ull;
  };
  mix(c.wavelength);
  mix(c.fwhm);
  return hash;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // (memcmp may not be handed the null data of an empty vector.)
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

SourceFile StatOf(const std::string& root, const std::string& path) {
  SourceFile file;
  file.path = path;
  struct stat info {};
  if (::stat((root + "/" + path).c_str(), &info) == 0) {
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                      info.st_mtim.tv_nsec;
  }
  return file;
}

// What one file gave.
struct FileResult {
  std::vector<Library::Entry> entries;
  std::vector<Refusal> refused;
  bool spectrum = false;  // whether any format took the file
};

// An entry with channels of its own, to be shared through the pool by the
// thread that hands entries on.
Library::Entry RawEntry(const LibrarySpectrum& spectrum) {
  Library::Entry entry;
  entry.reference = spectrum.reference;
  entry.format = spectrum.format;
  entry.record = InKeyOrder(RecordOfSpectrum(spectrum));
  auto channels = std::make_shared<LibraryChannels>();
  channels->wavelength.reserve(spectrum.wavelengths.size());
  for (const double w : spectrum.wavelengths) channels->wavelength.push_back(static_cast<float>(w));
  if (spectrum.fwhm.size() == spectrum.wavelengths.size()) {
    for (const double w : spectrum.fwhm) channels->fwhm.push_back(static_cast<float>(w));
  }
  entry.channels = std::move(channels);
  entry.values.reserve(spectrum.values.size());
  for (const double v : spectrum.values) {
    entry.values.push_back(v < kDeletedBelow || !std::isfinite(v)
                               ? std::numeric_limits<float>::quiet_NaN()
                               : static_cast<float>(v));
  }
  return entry;
}

FileResult ReadFile(SpectrumReader& reader, const std::string& root, const std::string& file) {
  FileResult result;
  std::vector<std::string> references;
  try {
    references = reader.SpectraInFile(file);
  } catch (const std::exception& error) {
    result.spectrum = true;
    result.refused.push_back({file, error.what()});
    return result;
  }
  result.spectrum = !references.empty();
  const SourceFile stat = StatOf(root, file);
  for (const std::string& reference : references) {
    try {
      Library::Entry entry = RawEntry(reader.Read(reference));
      entry.file = stat;
      result.entries.push_back(std::move(entry));
    } catch (const std::exception& error) {
      result.refused.push_back({reference, error.what()});
    }
  }
  return result;
}

// Reads the files on several threads and hands their results on in order.
void ReadFiles(const LibraryFolder& folder, const std::vector<std::string>& files,
               const std::function<void(FileResult&)>& take) {
  std::mutex mutex;
  std::condition_variable ready, room;
  std::vector<std::optional<FileResult>> slots(files.size());
  std::size_t next = 0;     // the next file a thread takes
  std::size_t handed = 0;   // files handed on; the one after is the one waited for
  std::size_t waiting = 0;  // threads waiting for room
  bool handing = false;     // whether the handing thread waits for file `handed`
  bool stop = false;
  // Each thread is woken only when it can go on: the handing thread when
  // the file it waits for is read, the readers when files were handed on
  // and one of them waits for room. Thousands of small files make as many
  // wake-ups otherwise, and they cost more than the reading.
  const auto work = [&] {
    SpectrumReader reader(folder);
    while (true) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        while (!(stop || next >= files.size() || next < handed + kFilesAhead)) {
          ++waiting;
          room.wait(lock);
          --waiting;
        }
        if (stop || next >= files.size()) return;
        index = next++;
      }
      FileResult result = ReadFile(reader, folder.Root(), files[index]);
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        slots[index] = std::move(result);
        wake = handing && index == handed;
      }
      if (wake) ready.notify_one();
    }
  };
  const unsigned count = std::min<std::size_t>(ReadingThreads(), std::max<std::size_t>(files.size(), 1));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  try {
    std::vector<FileResult> batch;
    for (std::size_t i = 0; i < files.size();) {
      bool wake = false;
      {
        std::unique_lock lock(mutex);
        while (!slots[i].has_value()) {
          handing = true;
          ready.wait(lock);
        }
        handing = false;
        // Every file read in order from here, taken at once.
        for (; i < files.size() && slots[i].has_value(); ++i) {
          batch.push_back(std::move(*slots[i]));
          slots[i].reset();
        }
        handed = i;
        wake = waiting > 0;
      }
      if (wake) room.notify_all();
      for (FileResult& result : batch) take(result);
      batch.clear();
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    room.notify_all();
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

std::shared_ptr<const LibraryChannels> ChannelPool::Intern(LibraryChannels channels) {
  auto& candidates = byHash_[HashOf(channels)];
  for (const auto& held : candidates) {
    if (SameBits(held->wavelength, channels.wavelength) && SameBits(held->fwhm, channels.fwhm)) {
      return held;
    }
  }
  candidates.push_back(std::make_shared<const LibraryChannels>(std::move(channels)));
  ++count_;
  return candidates.back();
}

LibraryRecord RecordOfSpectrum(const LibrarySpectrum& spectrum) {
  // The record its reader gives (a sample page, a header, a name); a
  // spectrum made without one keeps what its fields say.
  if (!spectrum.record.empty()) return spectrum.record;
  LibraryRecord record;
  const auto add = [&record](const char* key, const std::string& text) {
    if (!text.empty()) record.emplace_back(key, text);
  };
  add("sample_id", spectrum.sampleNumber);
  add("sample_name", spectrum.name);
  add("reference", spectrum.reference);
  return record;
}

Library::Entry EntryOfSpectrum(const LibrarySpectrum& spectrum, ChannelPool& channels) {
  Library::Entry entry = RawEntry(spectrum);
  entry.channels = channels.Intern(*entry.channels);
  return entry;
}

void ReadLibraryPath(const std::string& path, const std::function<void(Library::Entry)>& take,
                     FolderSummary& summary, ChannelPool& channels) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw SourceError(path + ": no such folder or file: " + std::strerror(errno));
  }
  const auto hand = [&](FileResult& result) {
    if (!result.spectrum) ++summary.passedOver;
    for (Refusal& refusal : result.refused) summary.refused.push_back(std::move(refusal));
    for (Library::Entry& entry : result.entries) {
      entry.channels = channels.Intern(*entry.channels);
      take(std::move(entry));
    }
  };
  if (S_ISDIR(info.st_mode)) {
    // The one listing of a library folder: read from the library's root
    // (a USGS chapter finds its tables and pages there), the tables, pages
    // and sensor copies passed over, a file whose spectra cannot even be
    // listed refused.
    const LibraryScan scan(path);
    summary.root = scan.Root().root;
    summary.passedOver += static_cast<int>(scan.PassedOverFiles().size());
    summary.passedOverLine = scan.PassedOverLine();
    for (const Refusal& refusal : scan.Unlisted()) summary.refused.push_back(refusal);
    ReadFiles(scan.Folder(), scan.SpectrumFiles(), hand);
    return;
  }
  if (!S_ISREG(info.st_mode)) throw SourceError(path + ": neither a folder nor a file");
  // One file: its spectra, named from the file's own folder.
  const fs::path given(path);
  const std::string prefix = given.has_parent_path() ? given.parent_path().string() + "/" : "";
  summary.root = given.has_parent_path() ? given.parent_path().string() : ".";
  FileResult result;
  result.spectrum = true;
  try {
    const SourceFile stat = StatOf(given.has_parent_path() ? given.parent_path().string() : ".",
                                   given.filename().string());
    for (LibrarySpectrum& spectrum : ReadSpectraAt(path)) {
      if (spectrum.reference.rfind(prefix, 0) == 0) spectrum.reference.erase(0, prefix.size());
      Library::Entry entry = RawEntry(spectrum);
      entry.file = stat;
      result.entries.push_back(std::move(entry));
    }
  } catch (const SourceError& error) {
    result.refused.push_back({given.filename().string(), error.what()});
  }
  hand(result);
}

Library OpenLibraryPath(const std::string& path, FolderSummary& summary) {
  std::vector<Library::Entry> entries;
  ChannelPool channels;
  ReadLibraryPath(
      path, [&entries](Library::Entry entry) { entries.push_back(std::move(entry)); }, summary,
      channels);
  return Library::FromEntries(Library::Kind::kFolder, path, std::move(entries), summary.refused);
}

}  // namespace litvis
