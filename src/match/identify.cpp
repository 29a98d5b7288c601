/*
 * Turns match scores into probabilities and a verdict. Scores are compared as log odds, and one
 * extra share stands for "none of these". FitCalibration searches for the gain and threshold under
 * which known cases are likeliest, and SetConfidences applies a calibration through the same
 * Shares function. MakeVerdict then reads the first two minerals as they stand, so they must
 * arrive best first with their confidences set.
 */
#include "match/identify.h"

#include <algorithm>
#include <cmath>

namespace litvis {

// Takes the first word after leading blanks and underscores: "_Quartz_A1" gives "Quartz". A name
// that is blank or opens with a bracket or comma gives an empty string.
std::string MineralOfName(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() && (name[start] == ' ' || name[start] == '_')) ++start;
  std::size_t end = start;
  // A word ends at a blank, an underscore (USGS file names) or a bracket.
  while (end < name.size() && name[end] != ' ' && name[end] != '_' && name[end] != '(' &&
         name[end] != '[' && name[end] != ',') {
    ++end;
  }
  return std::string(name.substr(start, end - start));
}

std::string SampleOfId(std::string_view id) {
  while (!id.empty() && id.front() == ' ') id.remove_prefix(1);
  // Without a dot, find returns npos and the whole id is kept; "AB12.3" gives "AB12".
  return std::string(id.substr(0, id.find('.')));
}

double LogOdds(double p) {
  // Keeps the logarithm finite at 0 and 1: a score of 1 gives about 27.6.
  p = std::clamp(p, 1e-12, 1 - 1e-12);
  return std::log(p / (1 - p));
}

double MineralScore(double best, std::optional<double> second) {
  if (!second) return best;
  // The mean is taken in log odds, so a near-certain score pulls harder than it would in a plain
  // average.
  return Logistic((1 - kSecondEntryWeight) * LogOdds(best) + kSecondEntryWeight * LogOdds(*second));
}

namespace {

// The model's probabilities: one per score given, and "none" last.
std::vector<double> Shares(const std::vector<double>& scores, const Calibration& c) {
  const std::size_t n = std::min<std::size_t>(scores.size(), kModelMinerals);
  std::vector<double> exponent(n + 1);
  for (std::size_t k = 0; k < n; ++k) exponent[k] = c.gain * LogOdds(scores[k]);
  // "None" competes like a mineral whose log odds equal the threshold. With gain 1, threshold 0
  // and a single score of 0.8, the odds are 4 to 1 and the shares 0.8 and 0.2.
  exponent[n] = c.gain * c.threshold;
  // Shifted by the largest exponent, so that no term overflows.
  const double top = *std::max_element(exponent.begin(), exponent.end());
  std::vector<double> shares(n + 1);
  double sum = 0;
  for (std::size_t k = 0; k <= n; ++k) sum += shares[k] = std::exp(exponent[k] - top);
  for (double& s : shares) s /= sum;
  return shares;
}

double LogLikelihood(const std::vector<CalibrationCase>& cases, const Calibration& c) {
  double total = 0;
  for (const CalibrationCase& k : cases) {
    const std::vector<double> shares = Shares(k.scores, c);
    // A case with no right mineral, or with one beyond those modelled, counts as "none", the last
    // share.
    const std::size_t at =
        k.right && *k.right < shares.size() - 1 ? *k.right : shares.size() - 1;
    total += std::log(std::max(shares[at], 1e-12));
  }
  return total;
}

}  // namespace

void SetConfidences(std::vector<MineralMatch>& minerals, const Calibration& calibration) {
  std::vector<double> scores;
  for (const MineralMatch& m : minerals) scores.push_back(m.score);
  const std::vector<double> shares = Shares(scores, calibration);
  for (std::size_t k = 0; k < minerals.size(); ++k) {
    // The last share belongs to "none" and goes to no mineral; minerals past the modelled ones get
    // 0.
    minerals[k].confidence = k + 1 < shares.size() ? shares[k] : 0.0;
  }
}

Calibration FitCalibration(const std::vector<CalibrationCase>& cases) {
  Calibration best;
  if (cases.empty()) return best;
  // Starts from the default calibration, which only a strictly better point replaces.
  double bestLikelihood = LogLikelihood(cases, best);
  // A coarse grid first (the likelihood has one broad peak), then halving
  // steps around the best point.
  for (double gain = 0.05; gain <= 20; gain *= 1.25) {
    for (double threshold = -10; threshold <= 10; threshold += 0.25) {
      const Calibration c{gain, threshold};
      const double l = LogLikelihood(cases, c);
      if (l > bestLikelihood) {
        bestLikelihood = l;
        best = c;
      }
    }
  }
  double gainStep = best.gain * 0.1, thresholdStep = 0.1;
  for (int round = 0; round < 30; ++round) {
    bool moved = false;
    for (const auto& [dg, dt] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      // `best` may move within a round, so later directions start from the new point. The floor of
      // 0.01 keeps the gain positive.
      const Calibration c{std::max(0.01, best.gain + dg * gainStep), best.threshold + dt * thresholdStep};
      const double l = LogLikelihood(cases, c);
      if (l > bestLikelihood) {
        bestLikelihood = l;
        best = c;
        moved = true;
      }
    }
    // Steps shrink only after all four directions fail.
    if (!moved) {
      gainStep /= 2;
      thresholdStep /= 2;
    }
  }
  return best;
}

Verdict MakeVerdict(const std::vector<MineralMatch>& minerals) {
  Verdict v;
  if (minerals.empty()) return v;
  const MineralMatch& first = minerals.front();
  v.mineral = first.mineral;
  v.entry = first.entry;
  v.confidence = first.confidence;
  v.score = first.score;
  v.bestScore = first.bestScore;
  if (minerals.size() > 1) {
    v.second = minerals[1].mineral;
    v.secondConfidence = minerals[1].confidence;
  }
  if (v.confidence >= kIdentifiedAt) {
    v.status = VerdictStatus::kIdentified;
  } else if (v.confidence + v.secondConfidence >= kIdentifiedAt) {
    v.status = VerdictStatus::kAmbiguous;
  }
  // The runner-up is reported only for an ambiguous verdict, but its confidence was needed for the
  // sum above.
  if (v.status != VerdictStatus::kAmbiguous) {
    v.second.clear();
    v.secondConfidence = 0;
  }
  return v;
}

const char* VerdictWord(VerdictStatus status) {
  switch (status) {
    case VerdictStatus::kIdentified:
      return "identified";
    case VerdictStatus::kAmbiguous:
      return "ambiguous";
    case VerdictStatus::kUnidentified:
      return "unidentified";
  }
  return "unidentified";
}

}  // namespace litvis
