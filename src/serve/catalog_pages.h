#pragma once
// The catalogue one page at a time, for a catalogue of thousands: sorted by
// any column, filtered by chapter, class and mineral, narrowed by a search,
// and cut to a page of rows. The rows are list's own entry objects (plus
// each entry's equipment), read once from what `litvis list --format json`
// prints; a search's rows carry the field it found its text in.
//
// Not thread-safe: the server answers its routes on one thread.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace litvis {

struct CatalogPageQuery {
  std::optional<std::string> find;  // as list --find takes it; blank means none
  std::string sort = "number";      // a column key (see SortKeys)
  bool descending = false;
  std::size_t offset = 0;
  std::size_t limit = 100;
  // Each filter keeps the entries whose value equals it, ASCII case aside.
  std::optional<std::string> chapter;  // the folder the entry's reference lies in
  std::optional<std::string> klass;    // the record's class
  std::optional<std::string> mineral;  // the record's mineral or a detected mineral
  bool facets = false;                 // add every filter's values and counts
};

class CatalogPages {
 public:
  // `listing`: what list --format json prints for the whole catalogue;
  // `equipment`: [{"number": N, "equipment": "..."}, ...]. Throws
  // std::runtime_error when the listing is not such an array.
  CatalogPages(std::string_view listing, std::string_view equipment);
  ~CatalogPages();

  // The columns a page can be sorted by (and the page shows): the number
  // and every other key that some entry has a value for, among the
  // listing's keys (a list's values joined), the equipment and the chapter.
  const std::vector<std::string>& SortKeys() const { return sortKeys_; }
  bool Sortable(std::string_view key) const;

  // The page as one JSON object:
  //   {"total": entries in the catalogue, "matched": entries the search and
  //    filters keep, "offset", "limit", "sort", "order": "asc"|"desc",
  //    "entries": [list's objects, with "equipment" and, for a search,
  //    "found_in" and "found_text"], "facets" (when asked for): {"keys":
  //    SortKeys(), "chapter"|"class"|"mineral": [{"value", "count"}, ...]}}
  // `search` gives list --find's bytes for the query's text (null when it
  // finds nothing); it is called once for each text, whose rows are kept
  // for the pages that follow.
  std::string Page(const CatalogPageQuery& query,
                   const std::function<std::shared_ptr<const std::string>()>& search);

 private:
  struct Row;
  struct Found {
    std::string field;
    std::string text;
  };
  using FoundRows = std::map<int, Found>;  // by entry number

  const FoundRows& Search(const std::string& find,
                          const std::function<std::shared_ptr<const std::string>()>& search);
  const std::vector<std::size_t>& Order(const std::string& key, bool descending);
  std::string FacetsJson() const;

  std::vector<Row> rows_;
  std::vector<std::string> sortKeys_;
  std::map<std::string, std::vector<std::size_t>> orders_;  // by "KEY asc|desc", empty values last
  // The last few searches, newest last: paging through one search asks
  // for the same text again and again.
  std::vector<std::pair<std::string, FoundRows>> searches_;
};

// a < b as a person orders names: ASCII case aside, and runs of digits by
// their value ("GDS77" before "GDS107").
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace litvis
