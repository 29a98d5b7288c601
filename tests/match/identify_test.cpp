// From a ranking of entries to a mineral: the mineral of a name, the
// minerals ranked by their best entry, the confidence model and its fit,
// and the verdict's three answers.

#include "match/identify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/case_name.h"

namespace litvis {
namespace {

struct NameCase {
  const char* name;
  const char* given;
  const char* mineral;
};

class MineralOfNames : public ::testing::TestWithParam<NameCase> {};

// The whole string must match, so a sample code or a bracket left on the end fails a case as
// surely as a wrong species.
TEST_P(MineralOfNames, IsTheSpeciesNeverTheGroup) {
  EXPECT_EQ(MineralOfName(GetParam().given), GetParam().mineral);
}

// A name ends at a blank, an underscore or an opening bracket, but a hyphen belongs to it:
// "Na-alunite GDS83" gives "Na-alunite". Leading blanks have to go first, since cutting "  Gypsum
// SU2202" at its first blank would leave nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MineralOfNames,
    ::testing::Values(NameCase{"sample after a blank", "Kaolinite CM9", "Kaolinite"},
                      NameCase{"usgs file words", "Antigorite_NMNH96917_Serpentine", "Antigorite"},
                      NameCase{"group in brackets", "Kaolinite (Kaolinite-Serpentine group)", "Kaolinite"},
                      NameCase{"group glued to a bracket", "Alunite(Na)", "Alunite"},
                      NameCase{"leading blanks", "  Gypsum SU2202", "Gypsum"},
                      NameCase{"a hyphenated species", "Na-alunite GDS83", "Na-alunite"},
                      NameCase{"nothing", "", ""}),
    test::CaseName());

PairScore Pair(int entry, double score) {
  PairScore p;
  p.entry = entry;
  p.score = score;
  return p;
}

// Entries 4, 2 and 5 share a name and form one mineral, at 0.9, 0.7 and 0.5. Its score comes from
// the first two alone, while its list keeps all three in ranked order.
TEST(RankMinerals, EachMineralIsScoredFromItsBestEntriesAndKeepsThemInOrder) {
  const std::vector<PairScore> ranked = {Pair(4, 0.9), Pair(7, 0.8), Pair(2, 0.7), Pair(9, 0.6),
                                         Pair(5, 0.5)};
  const auto mineralOf = [](int entry) -> std::string {
    if (entry == 4 || entry == 2) return "Kaolinite";
    if (entry == 7) return "Dickite";
    if (entry == 9) return "";  // no name: the entry stands alone
    return "Kaolinite";
  };
  const std::vector<MineralMatch> m = RankMinerals(ranked, mineralOf);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].mineral, "Kaolinite");
  EXPECT_EQ(m[0].entry, 4);
  // The expected value calls MineralScore itself, so it is the two bounds below that hold the
  // score strictly between the two best entries.
  EXPECT_DOUBLE_EQ(m[0].score, MineralScore(0.9, 0.7));
  EXPECT_LT(m[0].score, 0.9);
  EXPECT_GT(m[0].score, 0.7);
  EXPECT_EQ(m[0].entries, (std::vector<int>{4, 2, 5}));
  EXPECT_EQ(m[1].mineral, "Dickite");
  EXPECT_EQ(m[1].score, 0.8);  // one entry: its own score
  EXPECT_EQ(m[2].mineral, "entry 9");
}

TEST(RankMinerals, AMineralThatOneOddSpectrumAloneResemblesRanksBelowOneWhoseSamplesAgree) {
  const std::vector<PairScore> ranked = {Pair(1, 0.95), Pair(2, 0.93), Pair(3, 0.92), Pair(4, 0.10)};
  const auto mineralOf = [](int entry) -> std::string { return entry == 1 || entry == 4 ? "Odd" : "Agreed"; };
  const std::vector<MineralMatch> m = RankMinerals(ranked, mineralOf);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].mineral, "Agreed");
  EXPECT_EQ(m[0].entry, 2);
  EXPECT_EQ(m[1].mineral, "Odd");
  EXPECT_EQ(m[1].entries, (std::vector<int>{1, 4}));
}

// Makes M1, M2 and so on with entries counted from 1, in the order given, so callers pass the
// scores best first. The confidences stay 0 until SetConfidences fills them in.
std::vector<MineralMatch> Minerals(const std::vector<double>& scores) {
  std::vector<MineralMatch> m;
  for (std::size_t k = 0; k < scores.size(); ++k) {
    m.push_back({"M" + std::to_string(k + 1), static_cast<int>(k + 1), scores[k], {}, 0});
  }
  return m;
}

struct VerdictCase {
  const char* name;
  std::vector<double> scores;
  VerdictStatus status;
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, FollowTheConfidencesOfTheFirstTwo) {
  std::vector<MineralMatch> m = Minerals(GetParam().scores);
  SetConfidences(m, Calibration{1.5, 0});
  double sum = 0;
  for (const MineralMatch& x : m) {
    EXPECT_GE(x.confidence, 0);
    sum += x.confidence;
  }
  // What is left of 1 goes to a mineral the library does not hold.
  EXPECT_LT(sum, 1);
  for (std::size_t k = 1; k < m.size(); ++k) EXPECT_LE(m[k].confidence, m[k - 1].confidence);
  const Verdict v = MakeVerdict(m);
  EXPECT_EQ(v.status, GetParam().status);
  EXPECT_EQ(v.mineral, "M1");
  EXPECT_EQ(v.entry, 1);
  // This holds both ways: an ambiguous verdict must name a second mineral, and the other two
  // answers must leave it empty.
  EXPECT_EQ(v.second.empty(), v.status != VerdictStatus::kAmbiguous);
}

// 0.60 and 0.595 are too close to tell apart, but 0.42 and 0.40, also close, end as unidentified:
// a weak best score counts before a small gap, though the verdict still names M1. The single score
// shows that no second mineral is needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verdicts,
    ::testing::Values(VerdictCase{"a clear best", {0.85, 0.55, 0.4}, VerdictStatus::kIdentified},
                      VerdictCase{"two alike", {0.60, 0.595, 0.3}, VerdictStatus::kAmbiguous},
                      VerdictCase{"nothing fits", {0.42, 0.40, 0.38}, VerdictStatus::kUnidentified},
                      VerdictCase{"one alone that fits", {0.8}, VerdictStatus::kIdentified}),
    test::CaseName());

TEST(Verdict, OfNoMineralIsUnidentifiedAndNamesNothing) {
  const Verdict v = MakeVerdict({});
  EXPECT_EQ(v.status, VerdictStatus::kUnidentified);
  EXPECT_EQ(v.mineral, "");
  EXPECT_EQ(v.entry, 0);
}

TEST(FitCalibration, RecoversTheModelThatMadeTheCasesAndIsCalibratedOnThem) {
  // Cases drawn from the model itself: the fitted one is near it, and its
  // confidences agree with how often the first mineral is right.
  const Calibration truth{4, 0.4};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<CalibrationCase> cases;
  for (int i = 0; i < 3000; ++i) {
    CalibrationCase c;
    // The best score lies between 0.4 and 0.9, and each further one falls by less than 0.08, so
    // the scores come out best first.
    double s = 0.4 + 0.5 * uniform(random);
    for (int k = 0; k < 6; ++k, s -= 0.08 * uniform(random)) c.scores.push_back(s);
    std::vector<MineralMatch> m = Minerals(c.scores);
    SetConfidences(m, truth);
    double draw = uniform(random);
    // Picks each mineral with the probability the model gives it. With confidences 0.5 and 0.3, a
    // draw of 0.6 leaves 0.1, then -0.2, so right becomes 1. A draw of 0.9 is still at 0.1 after
    // both, so right keeps its initial value: the mineral is not in the list.
    for (std::size_t k = 0; k < m.size(); ++k) {
      if ((draw -= m[k].confidence) < 0) {
        c.right = k;
        break;
      }
    }
    cases.push_back(std::move(c));
  }
  const Calibration fitted = FitCalibration(cases);
  EXPECT_NEAR(fitted.gain, truth.gain, 0.6);
  EXPECT_NEAR(fitted.threshold, truth.threshold, 0.15);
  double confidence = 0;
  int identified = 0, right = 0;
  for (const CalibrationCase& c : cases) {
    std::vector<MineralMatch> m = Minerals(c.scores);
    SetConfidences(m, fitted);
    if (MakeVerdict(m).status != VerdictStatus::kIdentified) continue;
    ++identified;
    confidence += m[0].confidence;
    right += c.right == 0u;
  }
  ASSERT_GT(identified, 100);
  // A mean confidence of 0.80 over 500 identified cases needs between 375 and 425 of them right.
  // The assertion above also keeps both divisions from dividing by zero.
  EXPECT_NEAR(confidence / identified, static_cast<double>(right) / identified, 0.05);
}

TEST(FitCalibration, OfNoCasesKeepsTheDefaults) {
  const Calibration c = FitCalibration({});
  EXPECT_EQ(c.gain, Calibration{}.gain);
  EXPECT_EQ(c.threshold, Calibration{}.threshold);
}

}  // namespace
}  // namespace litvis
