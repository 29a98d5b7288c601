#pragma once
// Many reference spectra of different instruments ranked against an
// unknown, fast: every spectrum is convolved once to one fixed grid (the
// visible to the short-wave infrared, kReferenceStep apart), each keeps the
// part of it that its channels cover, and a pair is compared on the part
// both cover, with the continuum and bands of each side over that part, by
// the same scores as the catalogue's ranking (ScorePair).
//
// Pure computation over arrays; Rank may be called from several threads at
// once.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "match/identify.h"
#include "match/match.h"

namespace litvis {

inline constexpr double kReferenceLow = 0.35;    // micrometres
inline constexpr double kReferenceHigh = 2.5;
inline constexpr double kReferenceStep = 0.005;  // channel spacing and FWHM

// The fixed grid's channel centres.
const std::vector<double>& ReferenceGrid();

// A spectrum on the fixed grid: channels first .. last - 1 have values.
struct GridPart {
  std::size_t first = 0, last = 0;
  std::vector<double> values;  // the whole grid; NaN outside the part
};

// Raises MatchError when fewer than kMinCommonChannels channels of the grid
// are covered.
GridPart OnReferenceGrid(const MatchSpectrum& spectrum);

// How many references a ranking fits in full, the best by the quick
// likeness: enough that the best few by the full score are among them.
inline constexpr std::size_t kShortlist = 300;
// And each group on the shortlist gets this many of its references in
// all, its best by the quick likeness, however far down they are.
inline constexpr int kShortlistPerGroup = 3;

class ReferenceSet {
 public:
  ReferenceSet();
  ~ReferenceSet();
  ReferenceSet(ReferenceSet&&) noexcept;

  // Adds reference `entry` of `group` (its mineral, say; none: a group of
  // its own); raises MatchError when it cannot be compared (too little of
  // the grid, no continuum).
  void Add(int entry, const MatchSpectrum& spectrum, std::optional<int> group = std::nullopt);
  std::size_t Size() const;

  // Every reference but those `skip` names, scored against `unknown`, best
  // first (equal scores by entry). Of more than kShortlist references only
  // the kShortlist best by a quick likeness (the two angles, each side with
  // its own continuum) get the full fit and are ranked. Raises MatchError
  // when the unknown shares too little with every one.
  // `shortlist` 0: every reference gets the full fit.
  std::vector<PairScore> Rank(const MatchSpectrum& unknown,
                              const std::function<bool(int)>& skip = {},
                              std::size_t shortlist = kShortlist) const;
  std::vector<PairScore> Rank(const GridPart& unknown, const std::function<bool(int)>& skip = {},
                              std::size_t shortlist = kShortlist) const;

  // The references in the order added: their entries and their parts.
  int EntryAt(std::size_t index) const;
  const GridPart& PartAt(std::size_t index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs work(0) .. work(count - 1) on up to `threads` threads (0: as many as
// the machine has), each index once.
void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

// The cases the confidence model is fitted on: each reference matched
// against the others as an unknown would be, every reference of its own
// sample (`sampleOf` the same, and not empty) left out, its mineral known
// (`mineralOf`); on `threads` threads.
std::vector<CalibrationCase> LeaveOneOutCases(const ReferenceSet& set,
                                              const std::function<std::string(int)>& mineralOf,
                                              const std::function<std::string(int)>& sampleOf,
                                              int threads = 0);

}  // namespace litvis
