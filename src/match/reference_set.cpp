#include "match/reference_set.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <utility>

namespace litvis {

const std::vector<double>& ReferenceGrid() {
  static const std::vector<double> grid = [] {
    std::vector<double> g;
    const auto count = static_cast<long>(std::lround((kReferenceHigh - kReferenceLow) / kReferenceStep));
    for (long k = 0; k <= count; ++k) g.push_back(kReferenceLow + static_cast<double>(k) * kReferenceStep);
    return g;
  }();
  return grid;
}

GridPart OnReferenceGrid(const MatchSpectrum& spectrum) {
  const std::vector<double>& grid = ReferenceGrid();
  const std::vector<double> widths(grid.size(), kReferenceStep);
  const std::vector<double> fwhm = spectrum.fwhm.size() == spectrum.wavelength.size()
                                       ? spectrum.fwhm
                                       : ChannelSpacing(spectrum.wavelength);
  GridPart part;
  part.values = Resample(MakeResampling(spectrum.wavelength, fwhm, grid, widths), spectrum.reflectance);
  // The part within the spectrum's own channels; a channel at either end
  // that its Gaussian only half reaches is still a fair mean.
  const double low = spectrum.wavelength.front(), high = spectrum.wavelength.back();
  std::size_t first = 0;
  while (first < grid.size() && (grid[first] < low || !std::isfinite(part.values[first]))) ++first;
  std::size_t last = grid.size();
  while (last > first && (grid[last - 1] > high || !std::isfinite(part.values[last - 1]))) --last;
  if (last - first < static_cast<std::size_t>(kMinCommonChannels)) {
    char text[96];
    std::snprintf(text, sizeof text, "too little between %g and %g micrometres to compare",
                  kReferenceLow, kReferenceHigh);
    throw MatchError(text);
  }
  // A gap within (deleted channels wider than the grid's step) is bridged
  // by a straight line, as a reader of the curve would draw it.
  for (std::size_t k = first; k < last; ++k) {
    if (std::isfinite(part.values[k])) continue;
    std::size_t next = k;
    while (!std::isfinite(part.values[next])) ++next;
    const double a = part.values[k - 1], b = part.values[next];
    for (std::size_t j = k; j < next; ++j) {
      part.values[j] = a + (b - a) * static_cast<double>(j - k + 1) / static_cast<double>(next - k + 1);
    }
    k = next;
  }
  for (std::size_t k = 0; k < grid.size(); ++k) {
    if (k < first || k >= last) part.values[k] = NAN;
  }
  part.first = first;
  part.last = last;
  return part;
}

namespace {

std::unique_ptr<GridCurve> CurveOver(const GridPart& part, std::size_t first, std::size_t last) {
  const std::vector<double>& grid = ReferenceGrid();
  return MakeGridCurve(std::span(grid).subspan(first, last - first),
                       std::span(part.values).subspan(first, last - first));
}

// A curve's band depths by channel of the whole grid (0 outside its part).
std::vector<double> OwnDepth(const GridCurve& curve, const GridPart& part) {
  std::vector<double> depth(ReferenceGrid().size(), 0.0);
  for (int j = 1; j <= curve.values.pointCount; ++j) {
    depth[part.first + static_cast<std::size_t>(j - 1)] =
        100.0 - curve.values.continuumRemoved[static_cast<std::size_t>(j)];
  }
  return depth;
}

// The cheap first ranking's likeness of two spectra over the channels
// [first, last) both cover: the angles on reflectance and on band depth,
// each side with its own continuum over its own part, so that nothing is
// recomputed per pair.
double QuickLikeness(const GridPart& a, const std::vector<double>& depthA, const GridPart& b,
                     const std::vector<double>& depthB, std::size_t first, std::size_t last) {
  const std::span<const double> ra(a.values), rb(b.values), da(depthA), db(depthB);
  const std::size_t n = last - first;
  const double reflectance = SpectralAngle(ra.subspan(first, n), rb.subspan(first, n));
  const double depth = SpectralAngle(da.subspan(first, n), db.subspan(first, n));
  return std::exp(-reflectance / kAngleScale) + 2 * std::exp(-depth / kContinuumAngleScale);
}

}  // namespace

struct ReferenceSet::Impl {
  struct Reference {
    int entry = 0;
    int group = 0;
    GridPart part;
    std::unique_ptr<GridCurve> own;  // over its whole part
    std::vector<double> depth;       // 100 - its own continuum-removed percent, by grid channel
  };
  std::vector<Reference> references;
};

ReferenceSet::ReferenceSet() : impl_(std::make_unique<Impl>()) {}
ReferenceSet::~ReferenceSet() = default;
ReferenceSet::ReferenceSet(ReferenceSet&&) noexcept = default;

void ReferenceSet::Add(int entry, const MatchSpectrum& spectrum, std::optional<int> group) {
  Impl::Reference r;
  r.entry = entry;
  r.group = group.value_or(-1 - entry);
  r.part = OnReferenceGrid(spectrum);
  r.own = CurveOver(r.part, r.part.first, r.part.last);
  r.depth = OwnDepth(*r.own, r.part);
  impl_->references.push_back(std::move(r));
}

std::size_t ReferenceSet::Size() const { return impl_->references.size(); }

std::vector<PairScore> ReferenceSet::Rank(const MatchSpectrum& unknown,
                                          const std::function<bool(int)>& skip,
                                          std::size_t shortlist) const {
  return Rank(OnReferenceGrid(unknown), skip, shortlist);
}

std::vector<PairScore> ReferenceSet::Rank(const GridPart& unknown,
                                          const std::function<bool(int)>& skip,
                                          std::size_t shortlist) const {
  std::vector<PairScore> ranked;
  // The unknown's curves over each part it shares, built once per part.
  std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<GridCurve>> unknownCurves;
  std::string problem;
  // Which references get the full fit: those that share enough of the grid,
  // and of a large set only the kShortlist best by the quick likeness.
  std::vector<std::pair<double, std::size_t>> chosen;
  std::vector<double> depth;
  for (std::size_t i = 0; i < impl_->references.size(); ++i) {
    const Impl::Reference& r = impl_->references[i];
    if (skip && skip(r.entry)) continue;
    const std::size_t first = std::max(unknown.first, r.part.first);
    const std::size_t last = std::min(unknown.last, r.part.last);
    if (last < first + static_cast<std::size_t>(kMinCommonChannels)) continue;
    chosen.emplace_back(0.0, i);
  }
  if (shortlist > 0 && chosen.size() > shortlist) {
    try {
      const std::unique_ptr<GridCurve> whole = CurveOver(unknown, unknown.first, unknown.last);
      depth = OwnDepth(*whole, unknown);
      for (auto& [likeness, i] : chosen) {
        const Impl::Reference& r = impl_->references[i];
        likeness = QuickLikeness(unknown, depth, r.part, r.depth, std::max(unknown.first, r.part.first),
                                 std::min(unknown.last, r.part.last));
      }
      const auto better = [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
      };
      std::sort(chosen.begin(), chosen.end(), better);
      // Each group on the shortlist brings its next best too, so that a
      // mineral is judged by more than one spectrum of it.
      std::map<int, int> seen;
      std::vector<std::pair<double, std::size_t>> kept;
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        const int group = impl_->references[chosen[k].second].group;
        int& count = seen[group];
        if (k < shortlist || (count > 0 && count < kShortlistPerGroup)) {
          kept.push_back(chosen[k]);
          ++count;
        }
      }
      chosen = std::move(kept);
    } catch (const MatchError& error) {
      problem = error.what();  // no continuum of its own: every reference gets the full fit
    }
  }
  // Scored a part at a time, so that only one of the unknown's curves is
  // held at once; the order scored in does not matter, as the ranking is
  // sorted by score and entry below.
  std::vector<std::size_t> order(chosen.size());
  const auto overlapOf = [&](std::size_t k) {
    const GridPart& part = impl_->references[chosen[k].second].part;
    return std::pair{std::max(unknown.first, part.first), std::min(unknown.last, part.last)};
  };
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return overlapOf(a) < overlapOf(b); });
  // The reason given when nothing could be scored is that of the last
  // reference in the shortlist's own order that failed.
  std::size_t problemAt = 0;
  bool failed = false;
  ranked.reserve(chosen.size());
  std::unique_ptr<GridCurve> curve;
  std::optional<std::string> curveProblem;
  std::pair<std::size_t, std::size_t> curveOver{0, 0};
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t k = order[n];
    const std::size_t i = chosen[k].second;
    const Impl::Reference& r = impl_->references[i];
    const auto [first, last] = overlapOf(k);
    try {
      if (n == 0 || curveOver != std::pair{first, last}) {
        curve.reset();
        curveProblem.reset();
        curveOver = {first, last};
        try {
          curve = CurveOver(unknown, first, last);
        } catch (const MatchError& error) {
          curveProblem = error.what();
        }
      }
      if (curveProblem) throw MatchError(*curveProblem);
      // A reference's curve over a part it shares is made for the pair and
      // dropped: kept for later unknowns, a library's worth of them came to
      // hundreds of megabytes and saved no measurable time.
      std::unique_ptr<GridCurve> shared;
      const bool whole = first == r.part.first && last == r.part.last;
      if (!whole) shared = CurveOver(r.part, first, last);
      PairScore pair = ScorePair(r.entry, whole ? *r.own : *shared, *curve);
      ranked.push_back(std::move(pair));
    } catch (const MatchError& error) {
      if (!failed || k >= problemAt) {
        problem = error.what();
        problemAt = k;
        failed = true;
      }
    }
  }
  if (ranked.empty()) {
    throw MatchError(problem.empty() ? "no overlap of at least " + std::to_string(kMinCommonChannels) +
                                           " channels with any reference"
                                     : problem);
  }
  std::sort(ranked.begin(), ranked.end(), [](const PairScore& a, const PairScore& b) {
    const long long sa = RankingKey(a.score), sb = RankingKey(b.score);
    if (sa != sb) return sa > sb;
    return a.entry < b.entry;
  });
  return ranked;
}

int ReferenceSet::EntryAt(std::size_t index) const { return impl_->references.at(index).entry; }

const GridPart& ReferenceSet::PartAt(std::size_t index) const { return impl_->references.at(index).part; }

void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
  std::size_t n = threads > 0 ? static_cast<std::size_t>(threads)
                              : std::max(1u, std::thread::hardware_concurrency());
  n = std::min(n, count);
  if (n <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < n; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) work(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

std::vector<CalibrationCase> LeaveOneOutCases(const ReferenceSet& set,
                                              const std::function<std::string(int)>& mineralOf,
                                              const std::function<std::string(int)>& sampleOf,
                                              int threads) {
  const std::size_t n = set.Size();
  std::vector<std::string> minerals(n), samples(n);
  std::map<int, std::size_t> at;
  for (std::size_t i = 0; i < n; ++i) {
    const int entry = set.EntryAt(i);
    minerals[i] = mineralOf(entry);
    samples[i] = sampleOf(entry);
    at[entry] = i;
  }
  std::vector<std::optional<CalibrationCase>> cases(n);
  ParallelFor(n, threads, [&](std::size_t i) {
    const auto skip = [&](int entry) {
      const std::size_t j = at.at(entry);
      return j == i || (!samples[i].empty() && samples[j] == samples[i]);
    };
    try {
      const std::vector<PairScore> ranked = set.Rank(set.PartAt(i), skip);
      const std::vector<MineralMatch> ranking =
          RankMinerals(ranked, [&](int entry) { return minerals[at.at(entry)]; });
      CalibrationCase c;
      for (std::size_t k = 0; k < ranking.size(); ++k) {
        c.scores.push_back(ranking[k].score);
        if (ranking[k].mineral == minerals[i]) c.right = k;
      }
      cases[i] = std::move(c);
    } catch (const MatchError&) {
      // A reference nothing else overlaps tells the model nothing.
    }
  });
  std::vector<CalibrationCase> kept;
  for (auto& c : cases) {
    if (c) kept.push_back(std::move(*c));
  }
  return kept;
}

}  // namespace litvis
