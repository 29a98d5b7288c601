// litvis list as a person at a terminal and a program reading a pipe get
// it: the real binary, on a pseudo-terminal of a given width or a pipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_text.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

using test::RunOnTerminal;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int WidestLine(const std::string& text) {
  int widest = 0;
  for (const std::string& line : Lines(text)) widest = std::max(widest, DisplayWidth(line));
  return widest;
}

struct WidthCase {
  const char* name;
  std::vector<std::string> args;  // after "list"
  int terminalColumns;            // 0: a pipe
  int widest;                     // the widest line may take this many columns
  bool cut;                       // some cell ends in an ellipsis
};

class ListWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ListWidth, FitsWhereItIsReadOrKeepsEveryCell) {
  const WidthCase& c = GetParam();
  std::vector<std::string> args = {"list"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const std::string out =
      c.terminalColumns ? RunOnTerminal(args, c.terminalColumns) : test::RunLitvis(args, "").out;
  ASSERT_EQ(out.rfind("No.  Sample ID", 0), 0u) << out;
  EXPECT_EQ(Lines(out).size(), 63u) << "a heading and the 62 entries";
  EXPECT_LE(WidestLine(out), c.widest) << out;
  EXPECT_EQ(out.find("\u2026") != std::string::npos, c.cut) << out;
}

// The bundled catalogue's widest row takes 129 columns whole.
INSTANTIATE_TEST_SUITE_P(
    BundledDisks, ListWidth,
    ::testing::Values(WidthCase{"PipeKeepsEveryCell", {}, 0, 200, false},
                      WidthCase{"PipeWithWidth", {"--width", "100"}, 0, 100, true},
                      WidthCase{"NarrowTerminal", {}, 60, 60, true},
                      WidthCase{"EightyColumnTerminal", {}, 80, 80, true},
                      WidthCase{"WideTerminal", {}, 200, 200, false},
                      WidthCase{"WidthOverTheTerminals", {"--width", "70"}, 200, 70, true}),
    test::CaseName());

TEST(ListWidth, APipeGetsRowsWiderThanEightyColumnsWhole) {
  const auto run = test::RunLitvis({"list"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(WidestLine(run.out), 80);
  // The same rows at 200 columns on a terminal: nothing was cut in the pipe.
  EXPECT_EQ(run.out, RunOnTerminal({"list"}, 200));
}

// --find looks at every text field and says which one held the text.
struct FoundCase {
  const char* name;
  const char* text;
  std::vector<std::string> rows;  // number,found_in,found_text
};

class ListFindsEveryField : public ::testing::TestWithParam<FoundCase> {};

TEST_P(ListFindsEveryField, AndNamesTheField) {
  const auto run = test::RunLitvis({"list", "--format", "csv", "--find", GetParam().text}, "");
  std::vector<std::string> rows;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines[0],
            "number,sample_id,sample_name,lab_measurement_id,locality,detected_minerals,found_in,"
            "found_text\r");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i].substr(0, lines[i].size() - 1);  // the CR
    const std::size_t end = line.rfind(',');
    const std::size_t start = line.rfind(',', end - 1);
    rows.push_back(line.substr(0, line.find(',')) + "," + line.substr(start + 1));
  }
  EXPECT_EQ(rows, GetParam().rows) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    BundledDisks, ListFindsEveryField,
    ::testing::Values(
        FoundCase{"MeasurementId", "u7a05980", {"1,lab_measurement_id,U7A05980"}},
        FoundCase{"DetectedMineralInAnyCase", "TRI-OCT", {"18,detected_minerals,Tri-oct. mica"}},
        FoundCase{"Condition", "only mica", {"13,mineral_condition,only mica (XRD)"}},
        FoundCase{"ShownFieldFirst", "GDS113", {"13,sample_id,GDS113"}}),
    test::CaseName());

// Catalogue text with control bytes: a sample ID that would clear the
// screen, a name with a bell and a delete.
class ListControlBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(test::Fixture("disk") / "LITVIS.CNT", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string cnt = text.str();
    for (std::size_t at; (at = cnt.find("KAO-01")) != std::string::npos;)
      cnt.replace(at, 6, "KAO\x1b[2J1");
    cnt.replace(cnt.find("Kaolinite,white"), 15, "Kao\x07lin\x7fite,white");
    std::ofstream(disk_.Path() / "LITVIS.CNT", std::ios::binary) << cnt;
  }
  std::vector<std::string> Args(const char* format) const {
    return {"list", "--control-disk", disk_.Path().string(), "--format", format};
  }
  test::TempDir disk_;
};

TEST_F(ListControlBytes, ReachATerminalEscapedInEveryFormat) {
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    const std::string out = RunOnTerminal(Args(format), 120);
    EXPECT_EQ(out.find_first_of(std::string("\x1b\x07\x7f", 3)), std::string::npos) << out;
    if (std::string(format) == "json") {
      // JSON's own escapes: the same text for a JSON reader.
      const nlohmann::json list = nlohmann::json::parse(out);
      EXPECT_EQ(list[0]["sample_id"], "KAO\x1b[2J1");
      EXPECT_EQ(list[0]["sample_name"], "Kao\x07lin\x7fite");
    } else {
      EXPECT_NE(out.find("KAO\\x1b[2J1"), std::string::npos) << out;
      EXPECT_NE(out.find("Kao\\x07lin\\x7fite"), std::string::npos) << out;
    }
  }
}

TEST(ListControlBytesBesideUndecodableBytes, ReachAPipeAsInAnyOtherField) {
  // A field with a byte that is no Shift-JIS keeps its control bytes as a
  // field that decodes does: one rule for every field.
  test::TempDir disk;
  std::string cnt = test::ReadBytes(test::Fixture("disk") / "LITVIS.CNT");
  cnt.replace(cnt.find("Gypsum,white"), 12, "Gyp\x07s\x80um,white");
  cnt.replace(cnt.find("GYP-02"), 6, "GYP\x1b" "02");
  test::WriteFile(disk.Path() / "LITVIS.CNT", cnt);
  const auto csv = test::RunLitvis({"list", "--control-disk", disk.Path().string(), "--format", "csv"}, "");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",GYP\x1b" "02,Gyp\x07s\xEF\xBF\xBDum,"), std::string::npos) << csv.out;
  const std::string shown = RunOnTerminal({"list", "--control-disk", disk.Path().string()}, 200);
  EXPECT_NE(shown.find("Gyp\\x07s\xEF\xBF\xBDum"), std::string::npos) << shown;
}

TEST_F(ListControlBytes, ReachAPipeAsData) {
  const auto csv = test::RunLitvis(Args("csv"), "");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("\r\n1,KAO\x1b[2J1,Kao\x07lin\x7fite,KAO1,"), std::string::npos)
      << csv.out;
  const auto json = test::RunLitvis(Args("json"), "");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json list = nlohmann::json::parse(json.out);
  EXPECT_EQ(list[0]["sample_id"], "KAO\x1b[2J1");
  EXPECT_EQ(list[0]["sample_name"], "Kao\x07lin\x7fite");
}

}  // namespace
}  // namespace litvis
