#include "text/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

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

// Strings are escaped by our own writer, byte for byte as the JSON library
// the exports were first written with escapes them (its output is what
// every earlier export holds): the library is the oracle here.
std::string LibraryText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonValue, TextIsEscapedAsTheJsonLibraryEscapesIt) {
  // Every kind of sequence, cut and broken at every place that matters.
  const std::vector<std::string> pieces = {
      "a", "\x7f", "\x1f", "\b\f\n\r\t", "\"\\/", "\xc3\xa9", "\xe3\x82\xab", "\xf0\x9f\x98\x80",
      "\xc2", "\xe3\x82", "\xf0\x9f\x98", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\xa0\x80",
      "\xed\xa0\x80", "\xed\x9f\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf4\x8f\xbf\xbf",
      "\xf5\x80", "\xff", "\x80", "\xbf\xbf", "\xc3\x28", "\xe3\x28\xab", "\xf0\x9f\x28\x80", std::string(1, '\0')};
  for (const std::string& a : pieces) {
    for (const std::string& b : pieces) {
      for (const std::string& c : {std::string(), std::string("\xab"), std::string("z")}) {
        const std::string text = a + b + c;
        EXPECT_EQ(Json(text).Line(), LibraryText(text)) << testing::PrintToString(text);
      }
    }
  }
  std::mt19937 random(17);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 12, '\0');
    for (char& byte : text) byte = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
    ASSERT_EQ(Json(text).Line(), LibraryText(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace litvis
