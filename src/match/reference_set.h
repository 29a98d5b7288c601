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
#include <vector>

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

class ReferenceSet {
 public:
  ReferenceSet();
  ~ReferenceSet();
  ReferenceSet(ReferenceSet&&) noexcept;

  // Adds reference `entry`; raises MatchError when it cannot be compared
  // (too little of the grid, no continuum).
  void Add(int entry, const MatchSpectrum& spectrum);
  std::size_t Size() const;

  // Every reference but those `skip` names, scored against `unknown`, best
  // first (equal scores by entry). Raises MatchError when the unknown
  // shares too little with every one.
  std::vector<PairScore> Rank(const MatchSpectrum& unknown,
                              const std::function<bool(int)>& skip = {}) const;
  std::vector<PairScore> Rank(const GridPart& unknown,
                              const std::function<bool(int)>& skip = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace litvis
