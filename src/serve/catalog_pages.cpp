/*
 * Turns a catalogue listing, given as JSON text, into rows held in memory and answers queries on
 * them with one page of JSON at a time. The constructor parses the listing once, merges in the
 * equipment list, and fixes the rows and sort keys that the other methods read. For a page, the
 * search result is looked up first, then the rows are walked in the cached order for the sort key,
 * filtered, cut to the requested range and joined from JSON already written. Orders and recent
 * searches are cached on the assumption that the rows stay as built.
 */
#include "serve/catalog_pages.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "text/ascii.h"
#include "text/json.h"

namespace litvis {

// One catalogue entry, prepared so that a page needs no parsing: its JSON is ready to copy, and
// the values used for sorting and filtering stand beside it.
struct CatalogPages::Row {
  int number = 0;
  std::string object;  // the entry's JSON on one line, its closing brace left off
  std::map<std::string, std::string, std::less<>> values;  // by column key, as text
  std::string chapter;
  std::string klass;
  std::vector<std::string> minerals;  // the record's mineral, then the detected ones
};

namespace {

using Parsed = nlohmann::ordered_json;

// A bound on memory: each distinct search text keeps its whole result until newer ones push it
// out.
constexpr std::size_t kSearchesKept = 16;

// The listing's values in our own writer, so that a page escapes its text
// exactly as list does.
Json ToJson(const Parsed& value) {
  switch (value.type()) {
    case Parsed::value_t::string:
      return Json(value.get<std::string>());
    case Parsed::value_t::number_integer:
    case Parsed::value_t::number_unsigned:
      return Json(value.get<std::int64_t>());
    case Parsed::value_t::number_float:
      return Json(value.get<double>());
    case Parsed::value_t::boolean:
      return Json(value.get<bool>());
    case Parsed::value_t::array: {
      Json array = Json::array();
      for (const Parsed& item : value) array.push_back(ToJson(item));
      return array;
    }
    case Parsed::value_t::object: {
      Json object = Json::object();
      for (const auto& [key, item] : value.items()) object[key] = ToJson(item);
      return object;
    }
    default:
      return Json();
  }
}

// The text a column is sorted by. Arrays join their non-empty items, so ["a", "", "b"] gives "a;
// b". Floats, booleans, objects and null give an empty text, which counts as no value.
std::string TextOf(const Parsed& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_array()) {
    std::string joined;
    for (const Parsed& item : value) {
      const std::string text = TextOf(item);
      if (!text.empty()) joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined;
  }
  return {};
}

// The folder a reference's file lies in: the chapter of a library laid out
// in chapters ("ChapterM_Minerals/splib07a_..._AREF.txt"), nothing for a
// file at the library's top.
std::string ChapterOf(std::string_view reference) {
  // For "x/y/file.txt" the folder part is "x/y" and the result is "y"; for "y/file.txt" there is
  // no second slash and the folder is taken whole.
  const std::size_t slash = reference.rfind('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view folder = reference.substr(0, slash);
  const std::size_t before = folder.rfind('/');
  return std::string(before == std::string_view::npos ? folder : folder.substr(before + 1));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A filter's values, each spelling counted with the others that differ from
// it in ASCII case only (the filter compares so), under the first spelling
// met.
class Facet {
 public:
  void Count(const std::string& value) {
    // The pair is built only when the folded key is new, so "Quartz", "quartz" and "QUARTZ" end as
    // one item "Quartz" with a count of 3.
    auto [at, added] = counts_.try_emplace(AsciiLower(value), value, 0);
    ++at->second.second;
  }
  Json Values() const {
    std::vector<std::pair<std::string, int>> sorted;
    for (const auto& [folded, shown] : counts_) sorted.push_back(shown);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    Json list = Json::array();
    for (const auto& [value, count] : sorted) {
      Json item = Json::object();
      item["value"] = value;
      item["count"] = count;
      list.push_back(std::move(item));
    }
    return list;
  }

 private:
  std::map<std::string, std::pair<std::string, int>> counts_;  // by the value in lower case
};

}  // namespace

// A strict ordering that ignores ASCII case and compares digit runs as numbers, so "a9" comes
// before "a10". Texts such as "a07" and "A7" are equal here, neither being less than the other.
// Runs are compared as text and not converted, so their length cannot overflow an integer.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Runs of digits by value: leading zeros aside, the longer is more.
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      // Zeros are skipped only while another digit follows, so "000" is reduced to "0" and not to
      // an empty run.
      std::size_t startA = i;
      std::size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const std::string_view runA = a.substr(startA, endA - startA);
      const std::string_view runB = b.substr(startB, endB - startB);
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      // Both runs have the same length here, so comparing them character by character gives the
      // numeric order.
      if (runA != runB) return runA < runB;
      i = endA;
      j = endB;
      continue;
    }
    const char x = AsciiLower(a[i]);
    const char y = AsciiLower(b[j]);
    // Compared as unsigned so that bytes above 7Fh sort after ASCII whether or not char is signed.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    ++i;
    ++j;
  }
  // At least one text is used up here. The result is true only when that is a and b still has
  // characters, which puts a prefix first: "lib" before "lib2".
  return a.size() - i < b.size() - j;
}

CatalogPages::CatalogPages(std::string_view listing, std::string_view equipment) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an array, so
  // the check below catches both cases.
  const Parsed entries = Parsed::parse(listing, nullptr, false);
  if (!entries.is_array()) throw std::runtime_error("the catalogue listing is not a JSON array");
  std::map<int, std::string> equipmentOf;
  const Parsed machines = Parsed::parse(equipment, nullptr, false);
  // The equipment list is optional: if it is malformed or not an array, the rows are built without
  // it. When a number occurs twice, the later item wins.
  if (machines.is_array()) {
    for (const Parsed& item : machines) {
      if (item.is_object() && item.contains("number") && item["number"].is_number_integer()) {
        equipmentOf[item["number"].get<int>()] = TextOf(item.value("equipment", Parsed()));
      }
    }
  }
  std::set<std::string> keys;
  rows_.reserve(entries.size());
  for (const Parsed& entry : entries) {
    if (!entry.is_object() || !entry.contains("number") || !entry["number"].is_number_integer()) {
      throw std::runtime_error("a catalogue entry without its number");
    }
    Row row;
    row.number = entry["number"].get<int>();
    Json object = ToJson(entry);
    const auto machine = equipmentOf.find(row.number);
    // Equipment given in the entry itself takes precedence over the separate list. The merged
    // value goes into both the JSON and the sort values, so the column shown and the column sorted
    // agree.
    if (machine != equipmentOf.end() && !entry.contains("equipment")) {
      object["equipment"] = machine->second;
      row.values["equipment"] = machine->second;
    }
    row.object = object.Line();
    // Page adds the brace back after any search fields. The object holds at least its number, so a
    // field appended to it can begin with a comma.
    row.object.pop_back();
    for (const auto& [key, value] : entry.items()) {
      row.values[key] = TextOf(value);
    }
    for (const auto& [key, text] : row.values) {
      if (!text.empty()) keys.insert(key);
    }
    if (const auto reference = row.values.find("reference"); reference != row.values.end()) {
      row.chapter = ChapterOf(reference->second);
    }
    if (const auto klass = row.values.find("class"); klass != row.values.end()) {
      row.klass = klass->second;
    }
    // Keeps a mineral once per row, ignoring ASCII case: "Quartz" with detected "quartz" and
    // "Calcite" gives two names. Without this, a facet would count the same entry twice and exceed
    // what the filter matches.
    const auto addMineral = [&row](const std::string& name) {
      if (name.empty()) return;
      for (const std::string& known : row.minerals) {
        if (EqualsIgnoringAsciiCase(known, name)) return;
      }
      row.minerals.push_back(name);
    };
    if (entry.contains("mineral")) addMineral(TextOf(entry["mineral"]));
    if (entry.contains("detected_minerals") && entry["detected_minerals"].is_array()) {
      for (const Parsed& name : entry["detected_minerals"]) addMineral(TextOf(name));
    }
    if (!row.chapter.empty()) keys.insert("chapter");
    rows_.push_back(std::move(row));
  }
  // A column no entry has a value in orders nothing.
  keys.insert("number");
  // The set has removed duplicates and left the keys in byte order, which is also the order in
  // which the facets list them.
  sortKeys_.assign(keys.begin(), keys.end());
}

// Defined here because destroying the rows needs the complete Row type.
CatalogPages::~CatalogPages() = default;

bool CatalogPages::Sortable(std::string_view key) const {
  return std::find(sortKeys_.begin(), sortKeys_.end(), key) != sortKeys_.end();
}

// Returns row indexes, not numbers, sorted on first use and kept per key and direction. A key that
// no row has makes all rows equal, which leaves the catalogue's order.
const std::vector<std::size_t>& CatalogPages::Order(const std::string& key, bool descending) {
  const std::string name = key + (descending ? " desc" : " asc");
  if (const auto known = orders_.find(name); known != orders_.end()) return known->second;
  std::vector<std::size_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (key == "number") {
    std::sort(order.begin(), order.end(), [this, descending](std::size_t a, std::size_t b) {
      return descending ? rows_[a].number > rows_[b].number : rows_[a].number < rows_[b].number;
    });
  } else {
    const auto valueOf = [this, &key](std::size_t i) -> std::string_view {
      if (key == "chapter") return rows_[i].chapter;
      const auto found = rows_[i].values.find(key);
      return found == rows_[i].values.end() ? std::string_view() : std::string_view(found->second);
    };
    // An entry without the value is no answer to the question the column
    // asks: last, whichever way the column is read. Equal values keep the
    // catalogue's order either way.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const std::string_view x = valueOf(a);
      const std::string_view y = valueOf(b);
      if (x.empty() != y.empty()) return y.empty();
      // Descending swaps the arguments instead of negating the result; a negation would call equal
      // values less than each other and break the ordering the sort requires.
      return descending ? NaturalLess(y, x) : NaturalLess(x, y);
    });
  }
  return orders_.emplace(name, std::move(order)).first->second;
}

// Runs the callback only when this exact text is not kept. A null or unreadable result is kept as
// an empty one, so it matches no rows and is not tried again while it stays here. The returned
// reference must be used before another search, which may evict or move it.
const CatalogPages::FoundRows& CatalogPages::Search(
    const std::string& find, const std::function<std::shared_ptr<const std::string>()>& search) {
  for (auto& [text, rows] : searches_) {
    if (text == find) return rows;
  }
  FoundRows found;
  if (const std::shared_ptr<const std::string> bytes = search()) {
    const Parsed entries = Parsed::parse(*bytes, nullptr, false);
    if (entries.is_array()) {
      for (const Parsed& entry : entries) {
        if (!entry.is_object() || !entry.contains("number")) continue;
        found[entry["number"].get<int>()] = {TextOf(entry.value("found_in", Parsed())),
                                             TextOf(entry.value("found_text", Parsed()))};
      }
    }
  }
  // The oldest search added goes first; finding a kept one again does not renew its place.
  if (searches_.size() == kSearchesKept) searches_.erase(searches_.begin());
  searches_.emplace_back(find, std::move(found));
  return searches_.back().second;
}

// Counts over the whole catalogue, not over the rows a query matched, so the choices stay the same
// while filters are applied.
std::string CatalogPages::FacetsJson() const {
  Facet chapters;
  Facet classes;
  Facet minerals;
  for (const Row& row : rows_) {
    if (!row.chapter.empty()) chapters.Count(row.chapter);
    if (!row.klass.empty()) classes.Count(row.klass);
    for (const std::string& mineral : row.minerals) minerals.Count(mineral);
  }
  Json facets = Json::object();
  facets["keys"] = sortKeys_;
  facets["chapter"] = chapters.Values();
  facets["class"] = classes.Values();
  facets["mineral"] = minerals.Values();
  return facets.Line();
}

std::string CatalogPages::Page(const CatalogPageQuery& query,
                               const std::function<std::shared_ptr<const std::string>()>& search) {
  const bool searching =
      query.find && query.find->find_first_not_of(" \t") != std::string::npos;
  // Null means that no search was asked for and lets every row through; an empty result lets none
  // through. A text of only blanks and tabs counts as no search.
  const FoundRows* found = searching ? &Search(*query.find, search) : nullptr;
  const auto kept = [&](const Row& row) {
    if (found && !found->contains(row.number)) return false;
    if (query.chapter && !EqualsIgnoringAsciiCase(row.chapter, *query.chapter)) return false;
    if (query.klass && !EqualsIgnoringAsciiCase(row.klass, *query.klass)) return false;
    if (query.mineral &&
        std::none_of(row.minerals.begin(), row.minerals.end(), [&](const std::string& name) {
          return EqualsIgnoringAsciiCase(name, *query.mineral);
        })) {
      return false;
    }
    return true;
  };
  std::vector<std::size_t> matched;
  // Filtering in sorted order leaves the matches sorted. All rows are tested, not just one page's
  // worth, because the matched count is part of the answer.
  for (const std::size_t i : Order(query.sort, query.descending)) {
    if (kept(rows_[i])) matched.push_back(i);
  }

  std::string out = "{\"total\":" + std::to_string(rows_.size()) +
                    ",\"matched\":" + std::to_string(matched.size()) +
                    ",\"offset\":" + std::to_string(query.offset) +
                    ",\"limit\":" + std::to_string(query.limit) + ",\"sort\":" +
                    Json(query.sort).Line() + ",\"order\":" +
                    (query.descending ? "\"desc\"" : "\"asc\"") + ",\"entries\":[";
  // With 45 matches, offset 40 and limit 20, end is 45 and five entries are written. With offset
  // 100 the loop does not run and the list is empty.
  const std::size_t end = std::min(matched.size(), query.offset + query.limit);
  for (std::size_t k = query.offset; k < end; ++k) {
    const Row& row = rows_[matched[k]];
    if (k > query.offset) out += ',';
    out += row.object;
    if (found) {
      // The lookup cannot fail, since the filter kept only rows whose number is in the search
      // result.
      const Found& where = found->at(row.number);
      out += ",\"found_in\":" + Json(where.field).Line() + ",\"found_text\":" +
             Json(where.text).Line();
    }
    out += '}';
  }
  out += ']';
  if (query.facets) out += ",\"facets\":" + FacetsJson();
  out += "}\n";
  return out;
}

}  // namespace litvis
