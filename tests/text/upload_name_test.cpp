#include "text/upload_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace litvis {
namespace {

using namespace std::string_literals;

struct UploadCase {
  const char* name;
  std::string given;
  std::string kept;
};

class UploadNameTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadNameTest, KeepsOnlyAPlainVisibleLastComponent) {
  const UploadCase& c = GetParam();
  EXPECT_EQ(UploadName(c.given), c.kept);
  // What it gives is a name it keeps as it is, and the check agrees.
  EXPECT_EQ(UploadName(c.kept), c.kept);
  EXPECT_TRUE(IsUploadName(c.kept));
  EXPECT_EQ(IsUploadName(c.given), c.given == c.kept);
}

const UploadCase kUploadCases[] = {
    {"PlainNameKept", "kaolinite_CM9-1.csv", "kaolinite_CM9-1.csv"},
    {"FoldersDropped", "lab/2024/kaolinite.csv", "kaolinite.csv"},
    {"ParentDropped", "../up.csv", "up.csv"},
    {"HiddenMadeVisible", ".profile", "profile"},
    {"OnlyDots", "..", "unknown"},
    {"Empty", "", "unknown"},
    {"EndsInASlash", "lab/", "unknown"},
    {"ShellSignsAndBlanks", "a b;$(rm).csv", "a_b___rm_.csv"},
    {"BackslashIsNoFolder", "C:\\up\\x.csv", "C__up_x.csv"},
    {"Nul", "a\0b.csv"s, "a_b.csv"},
    {"Utf8EachByte", "\xc3\xa9.csv", "__.csv"},
    {"LongKeepsItsExtension", std::string(150, 'a') + ".csv", std::string(96, 'a') + ".csv"},
    // The cut comes first, so that it never leaves a name that begins with a dot.
    {"CutNeverLeavesItHidden", std::string(10, 'a') + "....." + std::string(95, 'b'),
     std::string(95, 'b')},
};

INSTANTIATE_TEST_SUITE_P(Table, UploadNameTest, ::testing::ValuesIn(kUploadCases),
                         test::CaseName());

}  // namespace
}  // namespace litvis
