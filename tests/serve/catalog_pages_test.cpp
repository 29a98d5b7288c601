/*
 * Checks how a catalogue listing is sorted, filtered, searched and cut into pages, first on
 * CatalogPages itself and then through the HTTP route. CatalogPages is built from two JSON texts,
 * the listing and the equipment, and each Page call takes a query and a callback that supplies
 * search results, and returns JSON text. The route tests send request targets to Route with a
 * content source that serves the same two texts. Nearly all expectations are entry numbers from
 * the four-entry listing below, so a change to one of its values can shift the expected orders,
 * counts and facets of many tests.
 */
#include "serve/catalog_pages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "serve/routes.h"
#include "support/case_name.h"

namespace litvis {
namespace {

using nlohmann::json;

// A listing as list prints one of a library: disk-like entries, library
// entries with a reference in a chapter folder, a class and a mineral, and
// an entry with a blank sample ID.
const std::string kListing = R"([
  {"number": 1, "sample_id": "GDS107", "sample_name": "Muscovite", "lab_measurement_id": "",
   "locality": "", "detected_minerals": ["Muscovite"],
   "reference": "ChapterM_Minerals/splib07a_Muscovite_GDS107_AREF.txt", "mineral": "Muscovite",
   "class": "Phyllosilicate"},
  {"number": 2, "sample_id": "GDS77", "sample_name": "Ammonium \"chloride\"\ttab", "lab_measurement_id": "",
   "locality": "", "detected_minerals": [],
   "reference": "ChapterA_ArtificialMaterials/splib07a_Ammonium_Chloride_GDS77_AREF.txt"},
  {"number": 3, "sample_id": "", "sample_name": "Kaolinite カオリナイト", "lab_measurement_id": "",
   "locality": "Mesa Alta", "detected_minerals": ["Kaolinite", "anatase"],
   "reference": "ChapterM_Minerals/splib07a_Kaolinite_CM9_AREF.txt", "mineral": "Kaolinite",
   "class": "Phyllosilicate"},
  {"number": 4, "sample_id": "cm9", "sample_name": "Kaolinite", "lab_measurement_id": "",
   "locality": "", "detected_minerals": ["Anatase"], "reference": "top_level.csv",
   "mineral": "Kaolinite"}
])";
// Matched to the listing by entry number. Entry 3 is left blank so that sorting by equipment has a
// value to put last.
const std::string kEquipment =
    R"([{"number": 1, "equipment": "ASD NG"}, {"number": 2, "equipment": "Beckman 5270"},
        {"number": 3, "equipment": ""}, {"number": 4, "equipment": "ASD FR"}])";

// The numbers in the order the page gives them, so one comparison checks both which entries are
// there and how they are sorted.
std::vector<int> Numbers(const json& page) {
  std::vector<int> numbers;
  for (const json& entry : page["entries"]) numbers.push_back(entry["number"].get<int>());
  return numbers;
}

// An empty `found` makes the callback return null, which stands for a search that found nothing.
// Queries without a search text can leave it out.
json PageOf(CatalogPages& pages, const CatalogPageQuery& query,
            const std::string& found = std::string()) {
  return json::parse(pages.Page(query, [&found]() -> std::shared_ptr<const std::string> {
    if (found.empty()) return nullptr;
    return std::make_shared<const std::string>(found);
  }));
}

struct SortCase {
  std::string name;
  std::string key;
  bool descending;
  std::vector<int> order;
};

class CatalogSortTest : public testing::TestWithParam<SortCase> {};

// Digits by their value and letters without case; an entry without the
// value last whichever way the column is read; equal values in the
// catalogue's order.
TEST_P(CatalogSortTest, OrdersTheWholeCatalogueByTheColumn) {
  // Worked through for sample_id: without case cm9 comes before GDS, and 77 before 107 by value,
  // so upwards it is 4, 2, 1 and then the blank 3. Downwards the first three turn round to 1, 2, 4
  // while 3 stays last. For mineral downwards, entries 3 and 4 tie on Kaolinite and keep the order
  // 3, 4, so a descending sort is not the ascending one reversed.
  CatalogPages pages(kListing, kEquipment);
  CatalogPageQuery query;
  query.sort = GetParam().key;
  query.descending = GetParam().descending;
  EXPECT_EQ(Numbers(PageOf(pages, query)), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogSortTest,
    testing::Values(SortCase{"number up", "number", false, {1, 2, 3, 4}},
                    SortCase{"number down", "number", true, {4, 3, 2, 1}},
                    SortCase{"sample ID up", "sample_id", false, {4, 2, 1, 3}},
                    SortCase{"sample ID down", "sample_id", true, {1, 2, 4, 3}},
                    SortCase{"mineral, blanks last", "mineral", false, {3, 4, 1, 2}},
                    SortCase{"mineral down, blanks still last", "mineral", true, {1, 3, 4, 2}},
                    SortCase{"equipment", "equipment", false, {4, 1, 2, 3}},
                    SortCase{"chapter", "chapter", false, {2, 1, 3, 4}},
                    SortCase{"a list column", "detected_minerals", true, {1, 3, 4, 2}}),
    test::CaseName());

struct FilterCase {
  std::string name;
  CatalogPageQuery query;
  std::vector<int> kept;
};

// An argument given as {} is no filter at all, while an empty string is a filter for entries
// without that value. The two must stay apart, which is why the parameters are optional strings.
CatalogPageQuery Filtered(std::optional<std::string> chapter, std::optional<std::string> klass,
                          std::optional<std::string> mineral) {
  CatalogPageQuery query;
  query.chapter = std::move(chapter);
  query.klass = std::move(klass);
  query.mineral = std::move(mineral);
  return query;
}

class CatalogFilterTest : public testing::TestWithParam<FilterCase> {};

// `matched` counts the entries that pass the filters, and `total` stays at the catalogue's 4
// whatever is filtered out.
TEST_P(CatalogFilterTest, KeepsTheEntriesWhoseValueIsTheFilters) {
  CatalogPages pages(kListing, kEquipment);
  const json page = PageOf(pages, GetParam().query);
  EXPECT_EQ(Numbers(page), GetParam().kept);
  EXPECT_EQ(page["matched"], GetParam().kept.size());
  EXPECT_EQ(page["total"], 4);
}

// With all three filters an entry must pass each one: the mineral Kaolinite alone would keep 3 and
// 4, but 4 has neither a chapter nor a class, so only 3 is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogFilterTest,
    testing::Values(
        FilterCase{"chapter", Filtered("chapterm_minerals", {}, {}), {1, 3}},
        FilterCase{"class", Filtered({}, "Phyllosilicate", {}), {1, 3}},
        // The record's mineral and every detected one, case aside.
        FilterCase{"mineral", Filtered({}, {}, "ANATASE"), {3, 4}},
        FilterCase{"all three", Filtered("ChapterM_Minerals", "Phyllosilicate", "Kaolinite"), {3}},
        FilterCase{"a value nobody has", Filtered({}, {}, "Quartz"), {}},
        // A file at the library's top lies in no chapter.
        FilterCase{"an empty chapter is the entries in none", Filtered("", {}, {}), {4}}),
    test::CaseName());

TEST(CatalogPages, CutsTheMatchedEntriesIntoPages) {
  CatalogPages pages(kListing, kEquipment);
  CatalogPageQuery query;
  // Four entries in pages of three give 1, 2, 3 and then 4 alone. The short last page still
  // reports the limit asked for, not the number of rows it holds.
  query.limit = 3;
  EXPECT_EQ(Numbers(PageOf(pages, query)), (std::vector<int>{1, 2, 3}));
  query.offset = 3;
  json last = PageOf(pages, query);
  EXPECT_EQ(Numbers(last), std::vector<int>{4});
  EXPECT_EQ(last["offset"], 3);
  EXPECT_EQ(last["limit"], 3);
  // An offset past the end is an empty page rather than an error, and `matched` still tells the
  // caller how many entries there are.
  query.offset = 40;
  json past = PageOf(pages, query);
  EXPECT_TRUE(past["entries"].empty());
  EXPECT_EQ(past["matched"], 4);
}

// A search's rows are the entries list --find found, each with where it
// found the text, sorted and filtered as the rest; a text is searched once
// for all the pages that show it.
TEST(CatalogPages, NarrowsToASearchAndSaysWhereItFoundTheText) {
  CatalogPages pages(kListing, kEquipment);
  const std::string found = R"([
    {"number": 3, "found_in": "locality", "found_text": "Mesa Alta"},
    {"number": 1, "found_in": "xray_remark", "found_text": "Analysis by N. \"Vergo\"\u0001"}])";
  // Counts how often the search is really run, so the test can tell a kept result from a fresh
  // one.
  int searches = 0;
  const auto search = [&]() -> std::shared_ptr<const std::string> {
    ++searches;
    return std::make_shared<const std::string>(found);
  };
  CatalogPageQuery query;
  query.find = "a";
  query.sort = "sample_name";
  json page = json::parse(pages.Page(query, search));
  EXPECT_EQ(Numbers(page), (std::vector<int>{3, 1}));
  EXPECT_EQ(page["entries"][1]["found_in"], "xray_remark");
  EXPECT_EQ(page["entries"][1]["found_text"], "Analysis by N. \"Vergo\"\u0001");
  EXPECT_EQ(page["entries"][0]["found_text"], "Mesa Alta");
  // Of the two entries found only 3 is a kaolinite, so one entry matches and an offset of 1
  // already lies past it. The filter is applied before the page is cut, and the search text is
  // unchanged, so the callback must not run again.
  query.offset = 1;
  query.mineral = "kaolinite";
  page = json::parse(pages.Page(query, search));
  EXPECT_TRUE(page["entries"].empty());
  EXPECT_EQ(page["matched"], 1);
  EXPECT_EQ(searches, 1);

  // Nothing found is no rows, not the whole catalogue; a blank text is no
  // search at all.
  query = CatalogPageQuery();
  // A text not searched before, so the result kept for "a" must not answer it. The callback
  // returns null here, and that has to give no rows.
  query.find = "zzz";
  EXPECT_EQ(PageOf(pages, query)["matched"], 0);
  query.find = "  ";
  EXPECT_EQ(PageOf(pages, query)["matched"], 4);
}

// Each row is list's own object, key for key, with the equipment added;
// its text written by our writer as list writes it.
TEST(CatalogPages, GivesListsOwnEntriesWithTheirEquipment) {
  CatalogPages pages(kListing, kEquipment);
  CatalogPageQuery query;
  query.facets = true;
  const json page = PageOf(pages, query);
  const json listing = json::parse(kListing);
  // Rows can be compared by index because a query without a sort gives the catalogue's order and
  // the default limit holds all four entries.
  for (std::size_t i = 0; i < listing.size(); ++i) {
    json row = page["entries"][i];
    EXPECT_EQ(row["equipment"], json::parse(kEquipment)[i]["equipment"]);
    row.erase("equipment");
    EXPECT_EQ(row, listing[i]);
  }
  const std::string text = pages.Page(query, [] { return nullptr; });
  EXPECT_NE(text.find(R"("Ammonium \"chloride\"\ttab")"), std::string::npos);
  EXPECT_NE(text.find("カオリナイト"), std::string::npos);

  // Entry 4 has no chapter, so the chapter counts add up to 3, not 4. Entry 3 names Kaolinite as
  // its mineral and as a detected one but adds one to the count, and entry 4 adds the other. The
  // keys leave out lab_measurement_id, which is blank in every entry, and take in chapter and
  // equipment, which the listing itself does not carry.
  const json& facets = page["facets"];
  EXPECT_EQ(facets["chapter"], json::parse(R"([{"value": "ChapterA_ArtificialMaterials", "count": 1},
                                               {"value": "ChapterM_Minerals", "count": 2}])"));
  EXPECT_EQ(facets["class"], json::parse(R"([{"value": "Phyllosilicate", "count": 2}])"));
  // An entry counts once for a mineral it names twice; spellings that
  // differ in case alone are one value, as the filter takes them.
  EXPECT_EQ(facets["mineral"], json::parse(R"([{"value": "anatase", "count": 2},
      {"value": "Kaolinite", "count": 2}, {"value": "Muscovite", "count": 1}])"));
  // The columns to show and sort by: those some entry has a value in.
  EXPECT_EQ(facets["keys"], json::parse(R"(["chapter", "class", "detected_minerals", "equipment",
      "locality", "mineral", "number", "reference", "sample_id", "sample_name"])"));
}

// The three refusals are a value that is no array, an array whose element is no object, and JSON
// that is cut short. The constructor throws for each, before any page is asked for.
TEST(CatalogPages, RefusesAListingThatIsNoListOfEntries) {
  EXPECT_THROW(CatalogPages("{}", "[]"), std::runtime_error);
  EXPECT_THROW(CatalogPages("[1]", "[]"), std::runtime_error);
  EXPECT_THROW(CatalogPages("[{\"number\": 1", "[]"), std::runtime_error);
  // No equipment list is an empty column, not an error.
  CatalogPages pages(R"([{"number": 1, "sample_id": "A"}])", "not json");
  EXPECT_EQ(Numbers(PageOf(pages, CatalogPageQuery())), std::vector<int>{1});
}

// Every pair is compared both ways, and each name with itself, so the order must be strict:
// nothing is less than itself. A10 comes before a010b because 010 and 10 have the same value and
// the shorter name then goes first; a010b comes before a10c on the letter after the equal numbers.
TEST(NaturalLess, OrdersNamesAsAPersonDoes) {
  const std::vector<std::string> sorted = {"", "a", "A1", "a2", "A10", "a010b", "a10c", "b", "b01",
                                           "ä"};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(NaturalLess(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
    }
  }
}

// --- the route ---------------------------------------------------------------

class ListingContent : public ContentSource {
 public:
  int EntryCount() const override { return 4; }
  // Without a text it hands out the same buffer each time, which lets a test check that the route
  // passes it on uncopied. With one it counts the search, and any text but "kaolinite" finds
  // nothing, given as null.
  SharedBytes CatalogJson(const std::optional<std::string>& find) override {
    if (!find) return whole;
    ++searches;
    return *find == "kaolinite" ? MakeBytes(R"([{"number": 3, "found_in": "sample_name",
        "found_text": "Kaolinite"}, {"number": 4, "found_in": "sample_name", "found_text": "Kaolinite"}])")
                                : nullptr;
  }
  SharedBytes EquipmentJson() override { return MakeBytes(kEquipment); }
  SharedBytes EntryFile(int, std::string_view) override { return nullptr; }
  std::string EntryFileName(int, std::string_view) override { return {}; }
  std::unique_ptr<MatchWorker> MakeMatchWorker() override { return nullptr; }
  SharedBytes whole = MakeBytes(kListing);
  int searches = 0;
};

// Calls Route directly, with no socket. The request's host has to be one the policy accepts, so
// its port is the policy's 8017.
RouteResult Get(ContentSource& content, const std::string& target) {
  HttpRequest request;
  request.method = "GET";
  request.target = target;
  request.host = "localhost:8017";
  return Route(request, HostPolicy{"127.0.0.1", 8017, {}}, content);
}

struct PageRouteCase {
  std::string name;
  std::string target;
  int status;
};

class CataloguePageRouteTest : public testing::TestWithParam<PageRouteCase> {};

TEST_P(CataloguePageRouteTest, TakesOnlyWellFormedParameters) {
  ListingContent content;
  const RouteResult result = Get(content, GetParam().target);
  EXPECT_EQ(result.response.status, GetParam().status) << *result.response.body;
  EXPECT_EQ(result.response.contentType, "application/json");
  // The whole listing is an array and a page is an object, so this also shows that the parameters
  // led to a page.
  if (GetParam().status == 200) {
    EXPECT_TRUE(json::parse(*result.response.body).is_object());
  }
}

// The limit runs from 1 to 1000, and both 0 and 1001 are refused rather than brought into range. A
// sort column must hold a value in some entry: lab_measurement_id is a key of all four but blank
// in each, so it is refused like an unknown name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CataloguePageRouteTest,
    testing::Values(
        PageRouteCase{"every parameter",
                      "/api/catalog?find=kaolinite&sort=sample_id&order=desc&offset=1&limit=1000"
                      "&chapter=x&class=y&mineral=Kaolinite&facets=1",
                      200},
        PageRouteCase{"a page alone", "/api/catalog?limit=2", 200},
        PageRouteCase{"an escaped filter", "/api/catalog?mineral=Kaolinite%20%28trace%29", 200},
        PageRouteCase{"a negative offset", "/api/catalog?offset=-1", 400},
        PageRouteCase{"an offset with a sign", "/api/catalog?offset=+1", 400},
        PageRouteCase{"a limit of none", "/api/catalog?limit=0", 400},
        PageRouteCase{"a limit past a thousand", "/api/catalog?limit=1001", 400},
        PageRouteCase{"a limit that is no number", "/api/catalog?limit=ten", 400},
        PageRouteCase{"an order of neither way", "/api/catalog?order=up", 400},
        PageRouteCase{"a column the catalogue lacks", "/api/catalog?sort=password", 400},
        PageRouteCase{"a column no entry has a value in", "/api/catalog?sort=lab_measurement_id", 400},
        PageRouteCase{"facets neither on nor off", "/api/catalog?facets=yes", 400},
        PageRouteCase{"a bad escape", "/api/catalog?mineral=%zz", 400},
        PageRouteCase{"a NUL", "/api/catalog?limit=1&find=a%00", 400}),
    test::CaseName());

// Without a parameter of a page the route gives list's own bytes, the very
// buffer the content holds; a page answers the same question from rows it
// reads once.
TEST(CataloguePageRoute, LeavesTheWholeListingAsListWritesIt) {
  ListingContent content;
  EXPECT_EQ(Get(content, "/api/catalog").response.body, content.whole);
  const json page = json::parse(*Get(content, "/api/catalog?find=kaolinite&sort=sample_id&limit=1")
                                     .response.body);
  // The search finds 3 and 4. Sorted by sample ID, cm9 comes before the blank one, so the single
  // row is 4 while `matched` still says 2.
  EXPECT_EQ(Numbers(page), std::vector<int>{4});
  EXPECT_EQ(page["matched"], 2);
  EXPECT_EQ(page["sort"], "sample_id");
  EXPECT_EQ(page["order"], "asc");
  EXPECT_EQ(page["entries"][0]["found_in"], "sample_name");
  const RouteResult refused = Get(content, "/api/catalog?sort=nope");
  EXPECT_NE(refused.response.body->find("sample_id"), std::string::npos)
      << "the refusal names the columns";
}

TEST(CataloguePageRoute, ServesTheIcon) {
  ListingContent content;
  const RouteResult icon = Get(content, "/favicon.ico");
  EXPECT_EQ(icon.response.status, 200);
  EXPECT_EQ(icon.response.contentType, "image/x-icon");
  // An icon directory: reserved 0, type 1 (icon), at least one image.
  const std::string& bytes = *icon.response.body;
  // 22 bytes are the 6-byte directory header and one 16-byte image entry. The length given to
  // std::string below is needed because the literal starts with a NUL and would otherwise be read
  // as empty.
  ASSERT_GE(bytes.size(), 22u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));
  EXPECT_GE(static_cast<unsigned char>(bytes[4]), 1);
}

}  // namespace
}  // namespace litvis
