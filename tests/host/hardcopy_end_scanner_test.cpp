// Finding the end of a hardcopy by its closing bytes (FF, ESC "A") alone, in
// blocks cut anywhere.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/printout.h"
#include "support/case_name.h"

namespace litvis {
namespace {

struct ScanCase {
  const char* name;
  std::vector<std::string> blocks;  // sent one after the other
  std::size_t lastTaken;            // bytes the last block gives this hardcopy
  bool ended;
};

class HardcopyEndScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HardcopyEndScan, StopsRightAfterTheClosingBytes) {
  const ScanCase& c = GetParam();
  HardcopyEndScanner scanner;
  std::size_t taken = 0;
  for (const std::string& block : c.blocks) {
    const std::vector<std::uint8_t> bytes(block.begin(), block.end());
    taken = scanner.Scan(bytes);
  }
  EXPECT_EQ(taken, c.lastTaken);
  EXPECT_EQ(scanner.Ended(), c.ended);
}

const std::string kFf = "\x0c";
const std::string kEsc = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    Streams, HardcopyEndScan,
    ::testing::Values(ScanCase{"InOneBlock", {"ab" + kFf + kEsc + "Acd"}, 5, true},
                      ScanCase{"SplitAfterFormFeed", {"ab" + kFf, kEsc + "Acd"}, 2, true},
                      ScanCase{"SplitInEveryByte", {kFf, kEsc, "A"}, 1, true},
                      ScanCase{"FormFeedTwice", {kFf + kFf + kEsc + "A"}, 4, true},
                      ScanCase{"OtherLetterAfterEscape", {kFf + kEsc + "B" + kEsc + "A"}, 5, false},
                      ScanCase{"EscapeAWithoutFormFeed", {kEsc + "A"}, 2, false},
                      ScanCase{"NothingYet", {""}, 0, false}),
    test::CaseName());

TEST(HardcopyEndScanner, ResetStartsTheNextHardcopy) {
  HardcopyEndScanner scanner;
  const std::vector<std::uint8_t> first = {0x0C, 0x1B, 'A'};
  ASSERT_EQ(scanner.Scan(first), 3u);
  ASSERT_TRUE(scanner.Ended());
  scanner.Reset();
  EXPECT_FALSE(scanner.Ended());
  const std::vector<std::uint8_t> second = {'x', 0x1B, 'A', 0x0C};
  EXPECT_EQ(scanner.Scan(second), 4u);
  EXPECT_FALSE(scanner.Ended());
}

// Scanning on after an end, without a Reset, starts the next hardcopy too
// (and never reads beyond the closing bytes it compares with).
TEST(HardcopyEndScanner, ScanningOnAfterAnEndStartsTheNextHardcopy) {
  HardcopyEndScanner scanner;
  const std::vector<std::uint8_t> two = {0x0C, 0x1B, 'A', 0x0C, 0x1B, 'A'};
  ASSERT_EQ(scanner.Scan(two), 3u);
  ASSERT_TRUE(scanner.Ended());
  EXPECT_EQ(scanner.Scan(std::span(two).subspan(3)), 3u);
  EXPECT_TRUE(scanner.Ended());
}

}  // namespace
}  // namespace litvis
