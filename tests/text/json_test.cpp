#include "text/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace litvis {
namespace {

// A real is written by its type: a single as the shortest text for the
// single, a double as the shortest for the double, even when the double is
// exactly some single's value.
TEST(JsonValue, RealsAreWrittenByTheirType) {
  const struct {
    const char* name;
    Json value;
    const char* text;
  } cases[] = {
      {"single", Json(2.209f), "2.209"},
      {"double that is exactly a single", Json(static_cast<double>(2.209f)), "2.2090001106262207"},
      {"double", Json(0.1), "0.1"},
      {"single with an exponent", Json(1e-5f), "1e-05"},
      {"whole single", Json(100.0f), "100"},
      {"negative zero", Json(-0.0f), "-0"},
      {"single NaN", Json(std::numeric_limits<float>::quiet_NaN()), "null"},
      {"double infinity", Json(-std::numeric_limits<double>::infinity()), "null"},
      {"integer", Json(std::int16_t{-32768}), "-32768"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.Text(), c.text) << c.name;
}

TEST(JsonValue, DoubleTextReadsBackAsTheSameDouble) {
  for (const double value : {static_cast<double>(2.209f), 1.0 / 3.0, 6.02214076e23, 5e-324}) {
    const std::string text = Json(value).Text();
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(JsonValue, ObjectsKeepTheirOrderAndFlatArraysStayOnOneLine) {
  Json doc = Json::object();
  doc["z"] = 1;
  doc["a"] = std::vector<float>{0.5f, 2.0f};
  doc["m"] = Json::object();
  doc["m"]["inner"] = "x";
  Json list = Json::array();
  list.push_back(Json::object());
  doc["list"] = std::move(list);
  EXPECT_EQ(doc.Text(),
            "{\n"
            "  \"z\": 1,\n"
            "  \"a\": [0.5, 2],\n"
            "  \"m\": {\n"
            "    \"inner\": \"x\"\n"
            "  },\n"
            "  \"list\": [\n"
            "    {}\n"
            "  ]\n"
            "}");
  doc["z"] = 2;  // the member is replaced in place
  EXPECT_EQ(doc.Text().substr(0, 11), "{\n  \"z\": 2,");
}

// The one-line form holds the same values as the text a person reads, in
// the spelling of a compact document: no blank anywhere but inside strings.
TEST(JsonValue, LineHasTheSameValuesWithoutBlanks) {
  Json doc = Json::array();
  Json row = Json::object();
  row["number"] = 1;
  row["equipment"] = "spectrometer 2";
  row["bands"] = std::vector<float>{2.209f, 0.5f};
  row["none"] = Json::object();
  row["nan"] = std::numeric_limits<double>::quiet_NaN();
  doc.push_back(std::move(row));
  doc.push_back(Json::array());
  EXPECT_EQ(doc.Line(),
            "[{\"number\":1,\"equipment\":\"spectrometer 2\",\"bands\":[2.209,0.5],\"none\":{},"
            "\"nan\":null},[]]");
  EXPECT_EQ(Json("a\n").Line(), "\"a\\n\"");
}

TEST(JsonValue, TextIsEscapedAndUndecodableBytesReplaced) {
  EXPECT_EQ(Json("a\"b\\\x1b\n").Text(), "\"a\\\"b\\\\\\u001b\\n\"");
  EXPECT_EQ(Json(std::string("x\xff")).Text(), "\"x\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace litvis
