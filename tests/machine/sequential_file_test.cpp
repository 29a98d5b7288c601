#include "machine/sequential_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/field_scanner.h"
#include "machine/run_time_error.h"
#include "support/case_name.h"

namespace litvis {
namespace {

using namespace std::string_literals;

// A disk file that hands out its bytes a few at a time, so that every rule
// meets a block boundary somewhere.
class TrickleFile : public DiskFile {
 public:
  TrickleFile(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min({step_, buffer.size(), bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// Everything the readers can take from a file, in one string, read by lines
// or by fields.
std::string Lines(SequentialFile& file) {
  std::string out;
  while (!file.AtEnd()) out += "[" + file.ReadLine() + "]";
  return out;
}

std::string Fields(SequentialFile& file) {
  std::string out;
  try {
    for (;;) out += "[" + ReadTextField(file) + "]";
  } catch (const RunTimeError& error) {
    out += std::string(error.Message());
  }
  return out;
}

std::string Numbers(SequentialFile& file) {
  std::string out;
  try {
    for (;;) out += "[" + std::to_string(ReadSingleField(file)) + "]";
  } catch (const RunTimeError& error) {
    out += std::string(error.Message());
  }
  return out;
}

struct BlockCase {
  const char* name;
  std::string bytes;
};

class SequentialFileBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SequentialFileBlockTest, ReadsTheSameInBlocksOfAnySize) {
  const std::string& bytes = GetParam().bytes;
  SequentialFile wholeLines("t", bytes);
  SequentialFile wholeFields("t", bytes);
  const std::string lines = Lines(wholeLines);
  const std::string fields = Fields(wholeFields);
  SequentialFile wholeNumbers("t", bytes);
  const std::string numbers = Numbers(wholeNumbers);
  for (std::size_t step : {1u, 2u, 3u, 7u, 4096u}) {
    SequentialFile byLines("t", std::make_unique<TrickleFile>(bytes, step));
    SequentialFile byFields("t", std::make_unique<TrickleFile>(bytes, step));
    SequentialFile byNumbers("t", std::make_unique<TrickleFile>(bytes, step));
    EXPECT_EQ(Lines(byLines), lines) << step;
    EXPECT_EQ(Fields(byFields), fields) << step;
    EXPECT_EQ(Numbers(byNumbers), numbers) << step;
    EXPECT_EQ(byLines.Position(), wholeLines.Position()) << step;
  }
}

const BlockCase kBlockCases[] = {
    {"CrLfLines", "one\r\ntwo\r\nthree\r\n"},
    {"CrAlone", "one\rtwo\r"},
    {"LfInsideALine", "a\nb\r\nc"},
    {"EndMarkStopsTheData",
     "one\r\n\x1a"
     "after\r\n"},
    {"EndMarkFirst",
     "\x1a"
     "after"},
    {"QuotedFieldOverLines", "\"a,\r\nb\" , c\r\n"},
    {"Empty", ""},
    {"NulBytes", "a\0b,c"s},
    {"NumbersAndSeparators", "1.5 2,3\r\n4  ,5\r\n\n6 7\r8\n9,12.5abc,1E3"},
    {"NumbersToTheEnd", "46.0553,46.0553\r\n-3.25E-2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SequentialFileBlockTest, ::testing::ValuesIn(kBlockCases),
                         test::CaseName());

TEST(SequentialFile, ReadLineKeepsOnlyTheFrontItIsAskedFor) {
  SequentialFile file("t",
                      std::make_unique<TrickleFile>(std::string(100000, 'x') + "\r\nnext", 5000));
  EXPECT_EQ(file.ReadLine(3), "xxx");
  EXPECT_EQ(file.ReadLine(0), "");
  EXPECT_TRUE(file.AtEnd());
}

// A field longer than any reader keeps: the front is kept, the rest is read
// past, and what follows the field is read as before.
TEST(FieldLimit, LongFieldsKeepTheirFrontAndTheNextFieldIsIntact) {
  const std::string longText(kFieldLimit + 5000, 'a');
  {
    SequentialFile file("t", longText + ",next\r\n");
    EXPECT_EQ(ReadTextField(file), longText.substr(0, kFieldLimit));
    EXPECT_EQ(ReadTextField(file), "next");
  }
  {
    SequentialFile file("t", "\"" + longText + "\",next\r\n");
    EXPECT_EQ(ReadTextField(file), longText.substr(0, kFieldLimit));
    EXPECT_EQ(ReadTextField(file), "next");
  }
  {
    // Trailing blanks are dropped from the whole field, not from its front.
    const std::string blanksThenText = "ab" + std::string(kFieldLimit, ' ') + "c";
    SequentialFile file("t", blanksThenText + "," + "ab" + std::string(kFieldLimit * 2, ' ') + ",");
    EXPECT_EQ(ReadTextField(file), blanksThenText.substr(0, kFieldLimit));
    EXPECT_EQ(ReadTextField(file), "ab");
  }
  {
    SequentialFile file("t", "12.5" + std::string(kFieldLimit * 3, 'x') + ",7\r\n");
    EXPECT_EQ(ReadSingleField(file), 12.5f);
    EXPECT_EQ(ReadIntegerField(file), 7);
  }
  {
    // A fixed-length field needs no more than its width.
    SequentialFile file("t", "  Quartz   ,x");
    EXPECT_EQ(ReadTextField(file, 4), "Quar");
  }
}

}  // namespace
}  // namespace litvis
