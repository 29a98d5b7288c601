// How well and how fast `litvis match` identifies spectra, on the bundled
// catalogue:
//   leave one out   each entry with another sample of its mineral (by the
//                   grouping below) matched against the rest: is a sample of
//                   its group first, or among the first three? For every
//                   sub-score alone (the two spectral angles are the usual
//                   baselines) and for the combined score;
//   perturbed       each entry seen through a coarser instrument (10 nm
//                   channels), with a gain, an offset, a 2 nm shift and
//                   noise at SNR 100, each alone and all at once: is the
//                   entry itself first?
//   mixtures        50/50 mixtures of two entries of different groups: does
//                   the best two-entry mixture name both groups?
//   speed           one unknown against 120 entries, in process.
// Usage: litvis_match_eval [--quick]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/offscreen_run.h"
#include "export/export_text.h"
#include "host/disks/open_disks.h"
#include "match/identify.h"
#include "match/match.h"
#include "match/reference_set.h"

namespace litvis {
namespace {

// Our grouping of the bundled entries' names: samples of one mineral (or
// one mineral family that the field tells apart only by chemistry: the
// chlorites, the serpentines, jarosite and natrojarosite, alunite and
// natroalunite), and of one rock name.
const std::map<std::string, std::string> kGroups = {
    {"CM9", "kaolinite"},       {"KGa-1", "kaolinite"},     {"KGa-2", "kaolinite"},
    {"NMNH106236", "halloysite"}, {"NMNH106237", "halloysite"}, {"NMNH106242", "dickite"},
    {"SWy-1", "montmorillonite"}, {"SAz-1", "montmorillonite"}, {"SWa-1.a", "nontronite"},
    {"GDS124", "beidellite"},   {"IMt-1.a", "illite"},      {"GDS107", "muscovite"},
    {"GDS113", "muscovite"},    {"HS146.3B", "muscovite"},  {"PYS1A", "pyrophyllite"},
    {"SMR-13.a", "chlorite"},   {"GDS158", "chlorite"},     {"HS179.3B", "chlorite"},
    {"GDS26.a", "epidote"},     {"GDS84", "alunite"},       {"GDS83", "alunite"},
    {"HS295.3B", "alunite"},    {"GDS99", "jarosite"},      {"GDS24", "jarosite"},
    {"GDS635", "jarosite"},     {"SU2202", "gypsum"},       {"HS333.3B", "gypsum"},
    {"WS272", "calcite"},       {"HS102.3B", "dolomite"},   {"HS271.3B", "siderite"},
    {"HS47.3B", "magnesite"},   {"GDS27", "hematite"},      {"HS45.3", "hematite"},
    {"WS220", "goethite"},      {"GDS134", "goethite"},     {"HS41.3", "limonite"},
    {"GDS31", "quartz"},        {"NMNHC5390", "albite"},    {"NMNH113188", "orthoclase"},
    {"HS17.3B", "labradorite"}, {"GDS85", "buddingtonite"}, {"GDS23", "talc"},
    {"HS416.3B", "diaspore"},   {"WS214", "gibbsite"},      {"GDS2", "clinoptilolite"},
    {"HS169.3B", "natrolite"},  {"HS482.3B", "stilbite"},   {"NMNH96917.a", "serpentine"},
    {"HS323.1B", "serpentine"}, {"NMNHR4687.a", "serpentine"}, {"HS8.3B", "serpentine"},
    {"BR93-46B", "basalt"},     {"BR93-43", "basalt"},      {"CU01-20A", "basalt"},
    {"CU02-11A", "limestone"},  {"CU91-20A", "rhyolite"},   {"CU91-238A", "phyllite"},
    {"CU91-236A", "phyllite"},  {"CU01-4A", "tuff"},        {"CU00-15E", "opalized tuff"},
    {"CU91-223", "altered tuff"},       {"CU01-000", "playa"},
};

// The bundled entries, analysed once and shared by all the evaluations. `run` is made from *drive,
// so `drive` is declared first and destroyed last, and keeping it on the heap leaves its address
// unchanged when a Library is moved. Both vectors are indexed by entry number from 1: slot 0 is a
// null spectrum and an empty group, which loops must not touch.
struct Library {
  std::unique_ptr<Drive> drive;
  std::unique_ptr<OffscreenRun> run;
  std::vector<std::unique_ptr<AnalysedSpectrum>> spectra;  // by entry
  std::vector<std::string> group;                        // by entry
  int count = 0;
};

Library Load() {
  Library lib;
  const std::filesystem::path bundled = LITVIS_SOURCE_DATA_DIR;
  lib.drive = std::make_unique<Drive>(DriveWithDisks(bundled / "control", bundled / "data"));
  lib.run = std::make_unique<OffscreenRun>(*lib.drive);
  lib.run->Load();
  lib.count = lib.run->EntryCount();
  // One slot more than there are entries, because the numbers start at 1 and are used as indexes
  // without shifting.
  lib.spectra.resize(static_cast<std::size_t>(lib.count) + 1);
  lib.group.resize(lib.spectra.size());
  for (int n = 1; n <= lib.count; ++n) {
    // Each entry gets an analysis object of its own, so it does not depend on what the next
    // Analyse call does with its result.
    lib.spectra[static_cast<std::size_t>(n)] =
        std::make_unique<AnalysedSpectrum>(lib.run->Analyse(static_cast<std::int16_t>(n)).analysis);
    // The catalogue's IDs are padded, while the keys of kGroups are not. Without the trimming the
    // lookups would fail and the entries would fall into groups of their own.
    const std::string id(WithoutPadding(
        lib.run->GetCatalog().entries[static_cast<std::size_t>(n)].sample.sampleId.View()));
    const auto it = kGroups.find(id);
    // An ID that is not in the table serves as its own group. Such an entry normally stands alone,
    // so the leave-one-out test skips it, but it still takes part in the perturbed copies and the
    // mixtures.
    lib.group[static_cast<std::size_t>(n)] = it == kGroups.end() ? id : it->second;
  }
  return lib;
}

// Turns an analysed spectrum back into plain input, as if a user had supplied it. The source
// arrays start at 1 and the result at 0, so point 1 becomes element 0. No channel widths are set.
MatchSpectrum AsUnknown(const SpectrumView& s) {
  MatchSpectrum u;
  for (int j = 1; j <= s.pointCount; ++j) {
    u.wavelength.push_back(s.wavelength[static_cast<std::size_t>(j)]);
    u.reflectance.push_back(s.reflectance[static_cast<std::size_t>(j)]);
  }
  return u;
}

// The spectrum as an instrument of `step` channels (FWHM the step) from 0.5
// to 2.6 micrometres would see it, its channels labelled `shift` off.
MatchSpectrum Coarser(const MatchSpectrum& s, double step, double shift) {
  MatchSpectrum out;
  // The channels stay within what the spectrum itself covers: one that runs from 0.4 to 2.5 gets
  // channels from 0.5 to 2.5. The spectrum must have at least one point, since front() and back()
  // are read unchecked.
  for (double w = std::max(0.5, s.wavelength.front()); w <= std::min(2.6, s.wavelength.back());
       w += step) {
    out.wavelength.push_back(w);
  }
  const std::vector<double> widths(out.wavelength.size(), step);
  out.reflectance = Resample(MakeResampling(s.wavelength, ChannelSpacing(s.wavelength),
                                            out.wavelength, widths),
                             s.reflectance);
  // The labels move only after the values have been taken at the true wavelengths, so a reading
  // made at 2.200 is reported at 2.202. Moving them before the resampling would shift both
  // together, and there would be no error to test.
  for (double& w : out.wavelength) w += shift;
  out.fwhm = widths;
  return out;
}

using Ranking = std::function<double(const PairScore&)>;  // larger ranks first

// The entries in the order a sub-score alone ranks them.
std::vector<int> RankBy(const MatchResult& r, const Ranking& key) {
  // Pointers are sorted rather than the scores, so the result keeps its own order and can be
  // ranked again by the next key. They are valid only while `r` lives, which is why entry numbers
  // are returned.
  std::vector<const PairScore*> order;
  for (const PairScore& p : r.ranked) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [&](const PairScore* a, const PairScore* b) {
    const double ka = key(*a), kb = key(*b);
    // Equal keys fall back to the lower entry number, so a tie between entries 9 and 4 puts 4
    // first and the figures repeat from run to run.
    if (ka != kb) return ka > kb;
    return a->entry < b->entry;
  });
  std::vector<int> entries;
  for (const PairScore* p : order) entries.push_back(p->entry);
  return entries;
}

// The ways of ranking that are compared, built on the first call. A small angle means a close
// match, so angles are negated to suit "larger ranks first": -0.05 comes before -0.20. An entry
// without a feature fit gets -1, which puts it below any fit of zero or more. The combined score
// must stay last, because LeaveOneOut lists misses for the last ranking only.
const std::vector<std::pair<std::string, Ranking>>& Rankings() {
  static const std::vector<std::pair<std::string, Ranking>> rankings = {
      {"angle on reflectance (baseline)", [](const PairScore& p) { return -p.angleReflectance; }},
      {"angle on continuum-removed depth (baseline)",
       [](const PairScore& p) { return -p.angleContinuum; }},
      {"feature fit (entry's bands)", [](const PairScore& p) { return p.featureFit.value_or(-1); }},
      {"feature fit (both sides)",
       [](const PairScore& p) {
         // A side without a fit counts as 0 but is still averaged in, so 0.9 on one side and none
         // on the other gives 0.45.
         return (p.featureFit.value_or(0) + p.unknownFeatureFit.value_or(0)) / 2;
       }},
      {"combined score", [](const PairScore& p) { return p.score; }},
  };
  return rankings;
}

// With no cases the result is 0 instead of a division by zero. The 100.0 comes first to make the
// sum floating-point: 45 of 60 gives 75.
double Percent(int hits, int total) { return total ? 100.0 * hits / total : 0; }

// Matches each entry against the others and counts how often its group comes first or among the
// first three, for each ranking, for the groups as a whole and for a ReferenceSet. All of these
// share one total, so their percentages can be compared line by line.
void LeaveOneOut(const Library& lib, Matcher& matcher) {
  std::map<std::string, int> sizes;
  for (int n = 1; n <= lib.count; ++n) ++sizes[lib.group[static_cast<std::size_t>(n)]];
  std::vector<int> top1(Rankings().size()), top3(Rankings().size());
  int total = 0, groupTop1 = 0, groupTop3 = 0;
  std::vector<std::string> misses;
  for (int n = 1; n <= lib.count; ++n) {
    const std::string& group = lib.group[static_cast<std::size_t>(n)];
    // An entry alone in its group has no partner to be found, so it could only miss. It is left
    // out of the total as well as of the hits.
    if (sizes[group] < 2) continue;
    ++total;
    MatchSettings request;
    // Without this the entry would be compared with itself, and the test would measure nothing.
    request.excludeEntry = n;
    const MatchResult r = matcher.Match(AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]), request);
    for (std::size_t k = 0; k < Rankings().size(); ++k) {
      const std::vector<int> order = RankBy(r, Rankings()[k].second);
      const auto same = [&](int e) { return lib.group[static_cast<std::size_t>(e)] == group; };
      if (!order.empty() && same(order[0])) {
        ++top1[k];
      } else if (k + 1 == Rankings().size()) {
        std::string line = std::to_string(n) + " " + group + " -> " + std::to_string(order[0]) +
                           " " + lib.group[static_cast<std::size_t>(order[0])];
        // The variable only has to be set; even an empty value turns the detail on. The added text
        // shows why the winner beat the best entry of the right group.
        if (std::getenv("LITVIS_MATCH_EVAL_DETAIL")) {
          // The winner's sub-scores beside the best of the unknown's group.
          const auto describe = [&](int entry) {
            // Finds the entry's scores by its number and gives an empty string if it was not
            // ranked. A missing fit is printed as -1.
            for (const PairScore& p : r.ranked) {
              if (p.entry != entry) continue;
              char text[160];
              std::snprintf(text, sizeof text, " [%d: %.3f a%.3f c%.3f f%.2f u%.2f]", entry, p.score,
                            p.angleReflectance, p.angleContinuum, p.featureFit.value_or(-1),
                            p.unknownFeatureFit.value_or(-1));
              return std::string(text);
            }
            return std::string();
          };
          line += describe(order[0]);
          // `order` runs from best to worst, so the first entry of the group met here is its best
          // one, and the search stops there.
          for (const int e : order) {
            if (same(e)) {
              line += describe(e);
              break;
            }
          }
        }
        misses.push_back(line);
      }
      // The break lets each unknown count once per ranking, even when two of the first three are
      // of its group. A first place counts here too, so top-3 is never below top-1.
      for (std::size_t i = 0; i < std::min<std::size_t>(3, order.size()); ++i) {
        if (same(order[i])) {
          ++top3[k];
          break;
        }
      }
    }
    // The groups as the verdict ranks minerals: each from its best two
    // entries.
    const std::vector<MineralMatch> groups =
        RankMinerals(r.ranked, [&](int e) { return lib.group[static_cast<std::size_t>(e)]; });
    // The comparison adds 1 to the top-1 count only for the leading group: an unknown whose group
    // comes second raises groupTop3 alone.
    for (std::size_t g = 0; g < groups.size() && g < 3; ++g) {
      if (groups[g].mineral != group) continue;
      groupTop1 += g == 0;
      ++groupTop3;
      break;
    }
  }
  std::printf("Leave one out: %d entries with another sample of their group\n", total);
  std::printf("  %-46s %8s %8s\n", "ranked by", "top-1", "top-3");
  for (std::size_t k = 0; k < Rankings().size(); ++k) {
    std::printf("  %-46s %3d %3.0f%% %3d %3.0f%%\n", Rankings()[k].first.c_str(), top1[k],
                Percent(top1[k], total), top3[k], Percent(top3[k], total));
  }
  std::printf("  %-46s %3d %3.0f%% %3d %3.0f%%\n", "groups, each from its best two (the verdict's)", groupTop1,
              Percent(groupTop1, total), groupTop3, Percent(groupTop3, total));
  {
    // The same entries ranked as a library's are: each on the fixed grid.
    ReferenceSet set;
    for (int n = 1; n <= lib.count; ++n) {
      // An entry that the set refuses with a MatchError is left out, and the evaluation goes on
      // without it. It can then no longer serve as the partner that others should find.
      try {
        set.Add(n, AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]));
      } catch (const MatchError&) {
      }
    }
    int one = 0, three = 0;
    for (int n = 1; n <= lib.count; ++n) {
      const std::string& group = lib.group[static_cast<std::size_t>(n)];
      if (sizes[group] < 2) continue;
      // An unknown that cannot be ranked scores nothing but stays in `total`, which was counted
      // above under the same group-size condition. It therefore lowers the percentages like any
      // other miss.
      try {
        // The set holds all the entries, so the unknown's own has to be singled out in the call:
        // the predicate is true for that number alone.
        const std::vector<PairScore> ranked =
            set.Rank(AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]), [n](int e) { return e == n; });
        for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
          if (lib.group[static_cast<std::size_t>(ranked[i].entry)] != group) continue;
          one += i == 0;
          ++three;
          break;
        }
      } catch (const MatchError&) {
      }
    }
    std::printf("  %-46s %3d %3.0f%% %3d %3.0f%%\n", "combined score, as a library's (fixed grid)", one,
                Percent(one, total), three, Percent(three, total));
  }
  for (const std::string& miss : misses) std::printf("  missed: %s\n", miss.c_str());
}

// Changes each entry in a known way and asks whether it still finds itself. A row of the table
// below describes one kind of change, and the entries go through all of them in turn.
void Perturbed(const Library& lib, Matcher& matcher) {
  // `gain` multiplies the reflectance and `offset` is added in its own units. `shift` is in
  // micrometres, so 0.002 is 2 nm. An `snr` of 0 stands for no noise.
  struct Case {
    const char* name;
    double gain, offset, shift, snr;
    bool coarse;
  };
  const Case cases[] = {
      {"10 nm channels", 1, 0, 0, 0, true},
      {"10 nm, gain 0.8", 0.8, 0, 0, 0, true},
      {"10 nm, offset +3 %", 1, 3, 0, 0, true},
      {"10 nm, shift 2 nm", 1, 0, 0.002, 0, true},
      {"10 nm, noise SNR 100", 1, 0, 0, 100, true},
      {"10 nm, all of these at once", 0.8, 3, 0.002, 100, true},
  };
  std::printf("\nPerturbed copies find themselves first (%d entries each)\n", lib.count);
  std::printf("  %-34s %s\n", "copy", "first");
  for (const Case& c : cases) {
    // Starting each case from the same seed makes the figures repeatable. It also gives the
    // noise-only case and the combined one the same random draws, so they differ by gain, offset
    // and shift and not by luck.
    std::mt19937 random(12345);
    int hits = 0;
    std::vector<int> missed;
    for (int n = 1; n <= lib.count; ++n) {
      MatchSpectrum u = AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]);
      if (c.coarse) u = Coarser(u, 0.01, c.shift);
      // The noise level comes from the copy's mean before gain and offset: a mean of 50 at SNR 100
      // gives a standard deviation of 0.5.
      double mean = 0;
      for (const double v : u.reflectance) mean += v / static_cast<double>(u.reflectance.size());
      std::normal_distribution<double> noise(0, c.snr > 0 ? mean / c.snr : 0);
      // Noise is added last and is not scaled by the gain. At gain 0.8 and offset 3, a value of 50
      // becomes 43 plus the same noise that it would have had unscaled.
      for (double& v : u.reflectance) v = v * c.gain + c.offset + (c.snr > 0 ? noise(random) : 0);
      // No entry is excluded here, unlike in LeaveOneOut, because the original is the very answer
      // looked for.
      const MatchResult r = matcher.Match(u, {});
      if (!r.ranked.empty() && r.ranked[0].entry == n) {
        ++hits;
      } else {
        missed.push_back(n);
      }
    }
    std::printf("  %-34s %3d %3.0f%%", c.name, hits, Percent(hits, lib.count));
    // Prints at most eight of the missed entries on the row just begun, as in "missed 3, 7, 9".
    // The comma depends on both the list's length and the limit, so none trails after the last
    // number shown.
    for (std::size_t i = 0; i < missed.size() && i < 8; ++i) std::printf(" %s%d", i ? "" : "missed ", missed[i]), std::printf(i + 1 < missed.size() && i < 7 ? "," : "");
    std::printf("\n");
  }
}

// Mixes pairs of entries on one common grid and checks the groups of the two entries that the
// matcher names. The number of pairs grows with the square of the catalogue, hence the thinning
// under `quick`.
void Mixtures(const Library& lib, Matcher& matcher, bool quick) {
  int hits = 0, total = 0;
  std::vector<double> grid;
  // The small allowance keeps the last point at 2.6 although the repeated additions leave w
  // slightly off, which makes 421 points.
  for (double w = 0.5; w <= 2.6 + 1e-9; w += 0.005) grid.push_back(w);
  const std::vector<double> widths(grid.size(), 0.005);
  // Each spectrum is resampled once here rather than once per pair. On the shared grid a mixture
  // is then a simple sum, point by point.
  std::vector<std::vector<double>> on(static_cast<std::size_t>(lib.count) + 1);
  for (int n = 1; n <= lib.count; ++n) {
    const MatchSpectrum s = AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]);
    on[static_cast<std::size_t>(n)] =
        Resample(MakeResampling(s.wavelength, ChannelSpacing(s.wavelength), grid, widths), s.reflectance);
  }
  // With `quick`, b moves in sevens: for a = 1 it takes 2, 9, 16 and so on. Every a is still
  // visited, so about a seventh of the pairs remain, spread over the catalogue.
  const int step = quick ? 7 : 1;
  for (int a = 1; a <= lib.count; a += 1) {
    for (int b = a + 1; b <= lib.count; b += step) {
      const std::string& ga = lib.group[static_cast<std::size_t>(a)];
      const std::string& gb = lib.group[static_cast<std::size_t>(b)];
      // Two samples of one group would make a mixture with a single name, which says nothing about
      // telling two apart.
      if (ga == gb) continue;
      MatchSpectrum u;
      for (std::size_t i = 0; i < grid.size(); ++i) {
        const double va = on[static_cast<std::size_t>(a)][i], vb = on[static_cast<std::size_t>(b)][i];
        // A grid point where either spectrum has no finite value is dropped, so the mixture covers
        // only what both have and may be shorter than the grid.
        if (!std::isfinite(va) || !std::isfinite(vb)) continue;
        u.wavelength.push_back(grid[i]);
        u.reflectance.push_back(0.5 * va + 0.5 * vb);
      }
      MatchSettings request;
      request.mixtures = true;
      const MatchResult r = matcher.Match(u, request);
      // Counted before the result is looked at, so a pair for which no mixture is offered is a
      // miss and not left out.
      ++total;
      if (!r.mixture) continue;
      // A multiset ignores order but keeps repeats: gypsum with calcite equals calcite with
      // gypsum, while calcite twice does not. Groups are compared rather than entries, so another
      // sample of the right mineral also counts.
      const std::multiset<std::string> want = {ga, gb};
      const std::multiset<std::string> got = {lib.group[static_cast<std::size_t>(r.mixture->entryA)],
                                              lib.group[static_cast<std::size_t>(r.mixture->entryB)]};
      if (want == got) ++hits;
    }
  }
  std::printf("\n50/50 mixtures of two entries of different groups: %d pairs\n", total);
  std::printf("  the best two-entry mixture names both groups: %d %.1f%%\n", hits,
              Percent(hits, total));
}

void Speed(const Library& lib) {
  // 120 candidates: the catalogue's entries, then again, as a full
  // catalogue of two instruments' tables would hold.
  std::vector<MatchCandidate> candidates;
  // The second round gives its copies new numbers above the first: with 60 entries, entry 5
  // returns as 65. With fewer than 60 the list ends short of 120, and the heading prints the size
  // actually reached.
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= lib.count && candidates.size() < 120; ++n) {
      candidates.push_back({n + round * lib.count, *lib.spectra[static_cast<std::size_t>(n)]});
    }
  }
  Matcher matcher(candidates);
  // Times one kind of unknown. All the spectra are prepared before the clock starts, so making the
  // coarse or fine copies is not counted.
  const auto time = [&](const char* what, const std::function<MatchSpectrum(int)>& unknown) {
    std::vector<MatchSpectrum> unknowns;
    for (int n = 1; n <= lib.count; ++n) unknowns.push_back(unknown(n));
    matcher.Match(unknowns[0], {});  // matrices and candidate curves for this grid
    const auto t0 = std::chrono::steady_clock::now();
    int rounds = 0;
    for (; rounds < 5; ++rounds) {
      for (const MatchSpectrum& u : unknowns) matcher.Match(u, {});
    }
    // The elapsed time is divided by the number of matches: with 60 unknowns, five rounds make
    // 300, so 30 ms in all is reported as 100 us.
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      (rounds * static_cast<double>(unknowns.size()));
    std::printf("  %-54s %7.0f us\n", what, us);
  };
  std::printf("\nOne unknown against %zu entries, in process\n", candidates.size());
  time("an entry's own points (its grid shared with entries)",
       [&](int n) { return AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]); });
  time("a 10 nm copy (the entries convolved to its channels)",
       [&](int n) { return Coarser(AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]), 0.01, 0); });
  time("a 1 nm copy (it convolved to each entry table)", [&](int n) {
    const MatchSpectrum s = AsUnknown(*lib.spectra[static_cast<std::size_t>(n)]);
    MatchSpectrum fine;
    for (double w = 0.5; w < 2.6; w += 0.001) fine.wavelength.push_back(w);
    fine.reflectance = Resample(MakeResampling(s.wavelength, ChannelSpacing(s.wavelength), fine.wavelength,
                                               std::vector<double>(fine.wavelength.size(), 0.001)),
                                s.reflectance);
    // Channels the entry does not cover come out non-finite and are set to 0 rather than dropped.
    // All the unknowns thus keep the same wavelength list, and the warm-up match prepares the grid
    // that the timed ones use.
    for (double& v : fine.reflectance) {
      if (!std::isfinite(v)) v = 0;
    }
    return fine;
  });
}

}  // namespace
}  // namespace litvis

// Runs the evaluations in turn and prints their tables. The exit status is 0 whatever the scores
// are, so a caller has to read the output to judge them. The option is recognised only as the
// first argument and shortens the mixtures alone.
int main(int argc, char** argv) {
  using namespace litvis;
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const Library lib = Load();
  std::vector<MatchCandidate> candidates;
  // Candidates carry the same numbers that index lib.group, which is how the evaluations turn a
  // matched entry into its mineral. `lib` is declared before the matcher and therefore outlives
  // it.
  for (int n = 1; n <= lib.count; ++n) candidates.push_back({n, *lib.spectra[static_cast<std::size_t>(n)]});
  Matcher matcher(candidates);
  LeaveOneOut(lib, matcher);
  Perturbed(lib, matcher);
  Mixtures(lib, matcher, quick);
  Speed(lib);
  return 0;
}
