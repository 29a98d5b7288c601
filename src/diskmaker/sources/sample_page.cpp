#include "diskmaker/sources/sample_page.h"

#include <cstdint>
#include <set>

#include "diskmaker/sources/text_lines.h"
#include "text/ascii.h"

namespace litvis {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendCodePoint(std::string& out, std::uint32_t code) {
  // Controls and what is no character become a blank, which the text's
  // clean-up then folds away.
  if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    out += ' ';
  } else if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

struct NamedEntity {
  std::string_view name;
  std::uint32_t code;
};

// The named entities the pages use, and their near kin.
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},    {"nbsp", ' '},     {"middot", 0xB7},  {"micro", 0xB5},
    {"deg", 0xB0},     {"plusmn", 0xB1},  {"frac12", 0xBD},  {"frac14", 0xBC},
    {"times", 0xD7},   {"ntilde", 0xF1},  {"eacute", 0xE9},  {"ouml", 0xF6},
    {"uuml", 0xFC},    {"auml", 0xE4},    {"alpha", 0x3B1},  {"beta", 0x3B2},
    {"gamma", 0x3B3},  {"mu", 0x3BC},     {"rsquo", 0x2019}, {"lsquo", 0x2018},
    {"rdquo", 0x201D}, {"ldquo", 0x201C}, {"ndash", 0x2013}, {"mdash", 0x2014},
    {"bull", 0x2022},  {"sup2", 0xB2},    {"sup3", 0xB3},    {"le", 0x2264},
    {"ge", 0x2265},
};

// An entity at `html[at]` ('&'): its text appended and the index after it
// returned, or `at` when it is no entity (then '&' is text).
std::size_t Entity(std::string_view html, std::size_t at, std::string& out) {
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '#') {
    ++i;
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    std::uint32_t code = 0;
    const std::size_t digits = i;
    while (i < html.size() && i - digits < 8) {
      const char c = html[i];
      int d = -1;
      if (IsDigit(c)) d = c - '0';
      if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      ++i;
    }
    if (i == digits) return at;
    AppendCodePoint(out, code);
    if (i < html.size() && html[i] == ';') return i + 1;
    // "&#181m;" stands for "&#181;m" on several pages: the stray ';' after
    // the unit goes.
    std::size_t j = i;
    while (j < html.size() && j - i < 4 && IsAsciiLetter(html[j])) ++j;
    if (j > i && j < html.size() && html[j] == ';') {
      out.append(html.substr(i, j - i));
      return j + 1;
    }
    return i;
  }
  std::size_t end = i;
  while (end < html.size() && end - i < 10 && (IsAsciiLetter(html[end]) || IsDigit(html[end])))
    ++end;
  if (end == i || end >= html.size() || html[end] != ';') return at;
  const std::string_view name = html.substr(i, end - i);
  for (const NamedEntity& entity : kEntities) {
    if (entity.name == name) {
      AppendCodePoint(out, entity.code);
      return end + 1;
    }
  }
  return at;
}

// Tags that end a line of the page's text; a table cell is a blank; every
// other tag (sub, sup, i, a, span, img, ...) is nothing, so "Al<sub>2</sub>"
// reads "Al2".
bool BreaksLine(std::string_view name) {
  static const std::set<std::string, std::less<>> kBreaks = {
      "p", "br", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "table", "li", "div", "hr",
      "ul", "ol", "title", "body", "head", "html", "blockquote", "pre", "dd", "dt"};
  return kBreaks.count(name) != 0;
}

// The page as lines of text, tags and entities resolved; the bytes
// themselves are left for SourceText.
std::vector<std::string> PageLines(std::string_view html) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back();
      ++i;
      continue;
    }
    // A tag begins with a letter, '/' or '!'; "<850um" in a sample's name
    // is text.
    if (c == '<' && i + 1 < html.size() &&
        (IsAsciiLetter(html[i + 1]) || html[i + 1] == '/' || html[i + 1] == '!')) {
      const std::size_t close = html.find('>', i + 1);
      if (close == std::string_view::npos) {
        lines.back().append(html.substr(i));
        break;
      }
      std::size_t n = i + 1;
      if (html[n] == '/') ++n;
      std::size_t e = n;
      while (e < close && (IsAsciiLetter(html[e]) || IsDigit(html[e]))) ++e;
      const std::string name = AsciiLower(html.substr(n, e - n));
      if (BreaksLine(name)) {
        lines.emplace_back();
      } else if (name == "td" || name == "th") {
        lines.back() += ' ';
      }
      i = close + 1;
      continue;
    }
    if (c == '&') {
      const std::size_t next = Entity(html, i, lines.back());
      if (next != i) {
        i = next;
        continue;
      }
    }
    lines.back() += c;
    ++i;
  }
  return lines;
}

// "KEY:" at the start of a line: upper-case letters, digits and '_',
// beginning with a letter.
std::size_t KeyLength(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() &&
         ((line[n] >= 'A' && line[n] <= 'Z') || IsDigit(line[n]) || line[n] == '_'))
    ++n;
  if (n < 2 || !(line[0] >= 'A' && line[0] <= 'Z') || n >= line.size() || line[n] != ':') return 0;
  return n;
}

// Whether the line closes the block `key`: "END_KEY." or "END_KEY:".
bool Ends(std::string_view line, std::string_view key) {
  const std::string end = "END_" + std::string(key);
  if (line.rfind(end, 0) != 0) return false;
  return line.size() == end.size() || line[end.size()] == '.' || line[end.size()] == ':' ||
         line[end.size()] == ' ';
}

// The text before a "  # note" the page's template leaves after a value
// ("XRF       # XRF, EPMA, ICP(Trace), WChem"). A '#' inside a name
// ("Glen Cove #6") stays.
std::string WithoutNote(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i > 0 && text[i - 1] == ' ' &&
        (i + 1 == text.size() || text[i + 1] == ' ')) {
      return std::string(sources::Trim(text.substr(0, i)));
    }
  }
  return std::string(sources::Trim(text));
}

void Join(std::string& into, std::string_view text) {
  if (text.empty()) return;
  if (!into.empty()) into += ' ';
  into.append(text);
}

}  // namespace

std::vector<PageField> ParseSamplePage(std::string_view html) {
  std::vector<std::string> lines;
  for (const std::string& raw : PageLines(html)) {
    std::string line = sources::SourceText(raw);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  // A key is a block when its END_ line follows somewhere; inside a block
  // a line that looks like a key is the block's text.
  std::set<std::string, std::less<>> ended;
  for (const std::string& line : lines) {
    if (line.rfind("END_", 0) != 0) continue;
    std::size_t n = 4;
    while (n < line.size() && ((line[n] >= 'A' && line[n] <= 'Z') || IsDigit(line[n]) ||
                               line[n] == '_'))
      ++n;
    ended.insert(line.substr(4, n - 4));
  }
  std::vector<PageField> fields;
  bool inBlock = false;
  bool open = false;  // whether lines without a key continue the last field
  for (const std::string& line : lines) {
    if (inBlock) {
      if (Ends(line, fields.back().key)) {
        inBlock = false;
        open = false;
      } else if (line.rfind("IMAGE_OF_SAMPLE:", 0) != 0) {
        // The sample's photograph is a link; its caption says nothing.
        Join(fields.back().value, line);
      }
      continue;
    }
    const std::size_t keyLength = KeyLength(line);
    if (keyLength == 0) {
      if (open && line.rfind("END_", 0) != 0) Join(fields.back().value, WithoutNote(line));
      continue;
    }
    PageField field;
    field.key = line.substr(0, keyLength);
    field.first = WithoutNote(std::string_view(line).substr(keyLength + 1));
    field.value = field.first;
    inBlock = ended.count(field.key) != 0;
    open = true;
    fields.push_back(std::move(field));
  }
  return fields;
}

namespace {

// What the page's template leaves in a field it has nothing for.
bool SaysNothing(std::string_view value) {
  const std::string lower = AsciiLower(value);
  return lower.empty() || lower == "none" || lower == "not available" || lower == "n/a" ||
         lower == "na" || lower == "unknown" || lower == "none." || lower == "-";
}

struct Oxide {
  std::string_view name;  // as the analysis table writes it
  RecordKey key;
};

constexpr Oxide kOxides[] = {
    {"SiO2", "sio2"},   {"TiO2", "tio2"}, {"Al2O3", "al2o3"},    {"Fe2O3", "fe2o3"},
    {"FeO", "feo"},     {"MgO", "mgo"},   {"CaO", "cao"},        {"Na2O", "na2o"},
    {"K2O", "k2o"},     {"P2O5", "p2o5"}, {"S", "s"},            {"H2O+", "h2o_plus"},
    {"H2O-", "h2o_minus"}, {"LOI", "loi"}, {"BaO", "bao"},
};

// A row of the analysis table, "SiO2 47.1 wt% ...": the oxide's key and
// its amount. Amounts that are no number ("less than 0.01") are left out.
void AddAnalysis(std::string_view row, LibraryRecord& record) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < row.size()) {
    std::size_t end = row.find(' ', start);
    if (end == std::string_view::npos) end = row.size();
    if (end > start) words.push_back(row.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() < 3 || words[2] != "wt%") return;
  double amount = 0;
  if (!sources::ParseNumber(words[1], amount)) return;
  for (const Oxide& oxide : kOxides) {
    if (oxide.name == words[0] && !RecordHas(record, oxide.key.View())) {
      SetRecordField(record, oxide.key, std::string(words[1]));
      SetRecordField(record, "chemical_parameter", "wt%");
    }
  }
}

}  // namespace

void AddPageToRecord(const std::vector<PageField>& page, LibraryRecord& record) {
  std::string latitude, longitude, datum;
  for (const PageField& field : page) {
    const std::string& key = field.key;
    const std::string& value = field.value;
    if (key == "COMPOSITION") {
      AddAnalysis(field.first, record);
      continue;
    }
    if (SaysNothing(value)) continue;
    if (key == "SAMPLE_ID") {
      SetRecordField(record, "sample_ids", value);
    } else if (key == "DOCUMENTATION_FORMAT") {
      std::string type = AsciiLower(value);
      for (char& c : type)
        if (c == '_') c = ' ';
      SetRecordField(record, "type", type);
    } else if (key == "MINERAL_TYPE" || key == "MATERIAL_TYPE" || key == "MIXTURE_TYPE" ||
               key == "PLANT_TYPE") {
      if (!RecordHas(record, "class")) SetRecordField(record, "class", value);
    } else if (key == "MINERAL") {
      // "Kaolinite (Kaolinite-Serpentine group)"
      const std::size_t open = value.find('(');
      std::string mineral(sources::Trim(value.substr(0, open)));
      if (mineral.empty()) mineral = value;
      SetRecordField(record, "mineral", mineral);
      SetRecordField(record, "detected_minerals", mineral);
      if (open != std::string::npos) {
        const std::size_t close = value.find(')', open);
        SetRecordField(record, "group", std::string(sources::Trim(
                                std::string_view(value).substr(open + 1, close == std::string::npos
                                                                             ? std::string::npos
                                                                             : close - open - 1))));
      }
    } else if (key == "MATERIAL" || key == "MIXTURE" || key == "PLANT") {
      SetRecordField(record, "material", value);
    } else if (key == "LATIN_NAME") {
      SetRecordField(record, "latin_name", value);
    } else if (key == "FORMULA") {
      SetRecordField(record, "formula", value);
    } else if (key == "COLLECTION_LOCALITY") {
      SetRecordField(record, "locality", value);
    } else if (key == "COLLECTION_LATITUDE") {
      latitude = value;
    } else if (key == "COLLECTION_LONGITUDE") {
      longitude = value;
    } else if (key == "DATUM") {
      datum = value;
    } else if (key == "ORIGINAL_DONOR") {
      SetRecordField(record, "donor", value);
    } else if (key == "SAMPLE_DESCRIPTION") {
      SetRecordField(record, "description", value);
    } else if (key == "XRD_ANALYSIS") {
      SetRecordField(record, "xray_remark", value);
    } else if (key == "COMPOSITIONAL_ANALYSIS_TYPE") {
      // The method's short name, as the chemical record's equipment field
      // holds it (12 bytes): "XRF", "EPMA".
      if (!SaysNothing(field.first) && field.first.size() <= 12)
        SetRecordField(record, "chemical_equipment", field.first);
    }
  }
  std::string coordinates = latitude;
  if (!longitude.empty()) coordinates += (coordinates.empty() ? "" : ", ") + longitude;
  if (!coordinates.empty() && !datum.empty()) coordinates += " (" + datum + ")";
  SetRecordField(record, "coordinates", coordinates);
}

}  // namespace litvis
