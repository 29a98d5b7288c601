#pragma once
// A library named by a folder or a file: every spectrum the format
// registry reads under it, each with the record its source gives.
//
// The files are read on several threads, each with readers of its own, and
// handed on in the library's order (the files by name, the spectra of a
// file in its order), a bounded number of files ahead, so that a folder of
// thousands of spectra is read in a fraction of a second and can be written
// to an index without being held whole.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "diskmaker/sources/library_spectrum.h"
#include "library/library.h"

namespace litvis {

// What was read besides the entries.
struct FolderSummary {
  std::string root;  // the folder the references are relative to: the library's root
  std::vector<Refusal> refused;  // spectra (or files) that could not be read
  int passedOver = 0;            // files that hold no spectrum (pages, tables, notes)
  std::string passedOverLine;    // which, for a person ("passed over 3 files: ..."); may be empty
};

// Keeps one copy of each set of channels: the spectra of one instrument
// share theirs.
class ChannelPool {
 public:
  std::shared_ptr<const LibraryChannels> Intern(LibraryChannels channels);
  std::size_t Size() const { return count_; }

 private:
  std::unordered_map<std::size_t, std::vector<std::shared_ptr<const LibraryChannels>>> byHash_;
  std::size_t count_ = 0;
};

// Reads every spectrum under `path` (a folder, or a file the registry
// reads: an ENVI spectral library, a spectrum file) and hands each to
// `take`, in order, on the calling thread. The references are relative to
// the folder (to the file's folder for a file). Raises SourceError when
// `path` is neither a folder nor a readable file.
void ReadLibraryPath(const std::string& path, const std::function<void(Library::Entry)>& take,
                     FolderSummary& summary, ChannelPool& channels);

// The same, held as a Library of kind kFolder.
Library OpenLibraryPath(const std::string& path, FolderSummary& summary);

// An entry made of a spectrum a reader gave (its record, its channels as
// float32; a deleted channel's value NaN).
Library::Entry EntryOfSpectrum(const LibrarySpectrum& spectrum, ChannelPool& channels);

// The record a spectrum's source gives it.
LibraryRecord RecordOfSpectrum(const LibrarySpectrum& spectrum);

}  // namespace litvis
