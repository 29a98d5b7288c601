/*
 * Reads two sorts of text: descriptions of a sensor's bands, and reflectance values given at the
 * bands of a sensor already read. ParseSensorFile picks a reader by the first filled line or by
 * the column names, and the readers work out centres and widths in micrometres. ParseBandValues
 * tries its layouts in turn and scales values to percent; it returns nothing for text that fits no
 * layout but throws SensorError once a layout is recognised and its contents are wrong.
 * BandsAtCentres goes the other way, from bare wavelengths to bands.
 */
#include "app/sensor_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "text/ascii.h"
#include "text/counted.h"
#include "text/csv.h"

namespace litvis {

namespace {

// What the USGS writes for a band it gives no value.
constexpr double kNoValueBelow = -1e30;

// The result is a view into the caller's text. A carriage return is dropped from the end but not
// from the front, which is enough for lines cut at '\n' from a file with CRLF endings.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A plain decimal (sign, digits, point, exponent) filling the text, finite.
bool Number(std::string_view text, double& value) {
  text = Trim(text);
  // from_chars takes no leading plus, so it is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // from_chars would also read words such as inf and nan; limiting the characters first turns them
  // away.
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  }
  // Reading must stop at the end of the text: 1.5-2 passes the character test but stops at the
  // minus and is refused. value may then already hold 1.5, so callers must go by the result and
  // not by value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The pieces point into text, which must outlive them. A final newline adds no empty line, while a
// blank line in the middle stays, so index + 1 is the line number: "a\n\nb\n" gives a, an empty
// line and b.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The header line alone decides. A tab counts when there is no comma beside it, so a comma table
// with a stray tab in a name is still split at commas.
char SeparatorOf(std::string_view text) {
  const std::string_view header = text.substr(0, text.find('\n'));
  return header.find('\t') != std::string_view::npos && header.find(',') == std::string_view::npos
             ? '\t'
             : ',';
}

std::vector<std::string> LowerCells(const CsvRecord& record) {
  std::vector<std::string> cells;
  for (const std::string& field : record.fields) cells.push_back(AsciiLower(Trim(field)));
  return cells;
}

int ColumnOf(const std::vector<std::string>& header, std::initializer_list<std::string_view> names) {
  for (std::size_t c = 0; c < header.size(); ++c) {
    for (const std::string_view name : names) {
      if (header[c] == name) return static_cast<int>(c);
    }
  }
  return -1;
}

// A column of -1 and a row too short to reach the column both read as an empty cell, so callers
// need no bounds test of their own.
std::string_view Cell(const CsvRecord& record, int column) {
  return column >= 0 && static_cast<std::size_t>(column) < record.fields.size()
             ? Trim(record.fields[static_cast<std::size_t>(column)])
             : std::string_view();
}

[[noreturn]] void FailRow(const std::string& name, int row, const std::string& what) {
  throw SensorError(name + " row " + std::to_string(row) + ": " + what);
}

// A row with more cells than its header has no column for them: most often
// a decimal comma ("B1,2,2,0,05"), which read cell by cell would give the
// band another centre and width without a word. Empty cells at its end, as
// a spreadsheet writes them, are nothing.
void RefuseExtraCells(const std::string& name, const CsvRecord& record, std::size_t columns) {
  for (std::size_t c = columns; c < record.fields.size(); ++c) {
    if (!Trim(record.fields[c]).empty()) {
      FailRow(name, record.row, "holds " + std::to_string(record.fields.size()) +
                                    " cells, the header names " + std::to_string(columns) +
                                    " (a decimal comma?)");
    }
  }
}

// --- sensor files -------------------------------------------------------

// "key = value" lines after "ENVI", lists in braces over several lines.
std::map<std::string, std::string> EnviFields(std::string_view text, const std::string& name) {
  std::map<std::string, std::string> fields;
  const std::vector<std::string_view> lines = Lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw SensorError(name + " line " + std::to_string(i + 1) + ": no '=' in the line");
    }
    const std::string key = AsciiLower(Trim(line.substr(0, eq)));
    std::string value(Trim(line.substr(eq + 1)));
    if (!value.empty() && value.front() == '{') {
      // Kept so that an unclosed list is reported at the line that opened it, not at the end of
      // the file.
      const std::size_t first = i;
      // Moves the outer index on, so the further lines of a list are not parsed as fields
      // themselves. They are joined with a blank, which keeps words or numbers on either side of a
      // line break apart.
      while (value.find('}') == std::string::npos) {
        if (++i >= lines.size()) {
          throw SensorError(name + " line " + std::to_string(first + 1) + ", field " + key +
                            ": the list is never closed with '}'");
        }
        value += ' ';
        value += Trim(lines[i]);
      }
      // Takes what lies between the opening brace and the last closing one: in {a, b} that one is
      // at 5, so four characters from 1 give "a, b". Text after it is dropped.
      value = value.substr(1, value.rfind('}') - 1);
    }
    // A key given twice keeps its later value.
    fields[key] = std::move(value);
  }
  return fields;
}

std::vector<std::string> ListItems(const std::string& text) {
  std::vector<std::string> items;
  if (Trim(text).empty()) return items;
  std::size_t start = 0;
  // The <= lets a trailing comma give one last empty item: "1,2," has three. NumberList then
  // refuses it as no number instead of passing over it.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    items.emplace_back(Trim(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

std::vector<double> NumberList(const std::map<std::string, std::string>& fields,
                               const std::string& key, const std::string& name) {
  const auto it = fields.find(key);
  if (it == fields.end()) throw SensorError(name + ": the header has no " + key + " list");
  std::vector<double> values;
  for (const std::string& item : ListItems(it->second)) {
    double v = 0;
    if (!Number(item, v)) {
      throw SensorError(name + ", field " + key + ": value " + std::to_string(values.size() + 1) +
                        " " + Quoted(item) + " is not a number");
    }
    values.push_back(v);
  }
  if (values.empty()) throw SensorError(name + ", field " + key + ": the list is empty");
  return values;
}

Sensor EnviSensor(std::string_view text, const std::string& name) {
  const std::map<std::string, std::string> fields = EnviFields(text, name);
  std::vector<double> centres = NumberList(fields, "wavelength", name);
  std::vector<double> widths = NumberList(fields, "fwhm", name);
  if (centres.size() != widths.size()) {
    throw SensorError(name + ": " + Counted(centres.size(), "wavelength", "wavelengths") + " but " +
                      Counted(widths.size(), "fwhm", "fwhms"));
  }
  // Brings centres and widths to micrometres. With no unit, or "unknown", the size decides: a
  // largest centre of 2500 is above 100 and is read as nanometres, giving 2.5, while 2.5 stays as
  // it is.
  double scale = 1;
  const auto units = fields.find("wavelength units");
  const std::string unit = units == fields.end() ? std::string() : AsciiLower(units->second);
  if (unit == "nanometers" || unit == "nanometres" || unit == "nm") {
    scale = 0.001;
  } else if (unit == "micrometers" || unit == "micrometres" || unit == "microns" || unit == "um") {
    scale = 1;
  } else if (!unit.empty() && unit != "unknown") {
    throw SensorError(name + ", field wavelength units: " + Quoted(units->second) +
                      " is neither micrometers nor nanometers");
  } else if (*std::max_element(centres.begin(), centres.end()) > 100) {
    scale = 0.001;
  }
  for (double& c : centres) c *= scale;
  for (double& w : widths) w *= scale;
  std::vector<std::string> names;
  if (const auto it = fields.find("band names"); it != fields.end()) {
    names = ListItems(it->second);
    // Names are optional, so a list of the wrong length is dropped rather than refused; matched by
    // position it could label the wrong bands.
    if (names.size() != centres.size()) names.clear();
  }
  try {
    return GaussianSensor(name, "", centres, widths, names);
  } catch (const SensorError& error) {
    throw SensorError(name + ": " + error.what());
  }
}

Sensor CentresSensor(const std::vector<CsvRecord>& records, const std::string& name) {
  const std::vector<std::string> header = LowerCells(records.front());
  const int band = ColumnOf(header, {"band"});
  int centre = ColumnOf(header, {"centre_um", "center_um"});
  int fwhm = ColumnOf(header, {"fwhm_um"});
  // Both scales are settled before the fallback below changes the indexes. A micrometre column
  // wins over a nanometre one, and the two units are independent: centre_um 0.66 with fwhm_nm 30
  // gives 0.66 and 0.03.
  const double centreScale = centre >= 0 ? 1.0 : 0.001;
  const double fwhmScale = fwhm >= 0 ? 1.0 : 0.001;
  if (centre < 0) centre = ColumnOf(header, {"centre_nm", "center_nm"});
  if (fwhm < 0) fwhm = ColumnOf(header, {"fwhm_nm"});
  std::vector<double> centres, widths;
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    RefuseExtraCells(name, record, header.size());
    const std::string bandName(Cell(record, band));
    if (bandName.empty()) FailRow(name, record.row, "the band has no name");
    // Compared in lower case, so B1 and b1 are the same band; the name kept is the one written.
    if (!seen.insert(AsciiLower(bandName)).second)
      FailRow(name, record.row, "band " + Quoted(bandName) + " is named twice");
    double c = 0, w = 0;
    if (!Number(Cell(record, centre), c) || !(c > 0))
      FailRow(name, record.row, "the centre " + Quoted(Cell(record, centre)) + " is no positive number");
    if (!Number(Cell(record, fwhm), w) || !(w > 0))
      FailRow(name, record.row, "the width " + Quoted(Cell(record, fwhm)) + " is no positive number");
    names.push_back(bandName);
    centres.push_back(c * centreScale);
    widths.push_back(w * fwhmScale);
  }
  if (names.empty()) throw SensorError(name + ": the table names no band");
  return GaussianSensor(name, "", centres, widths, names);
}

// Where the response crosses half its peak on the way out from the peak,
// interpolated between samples (a zero beside the support counts); the
// grid's end where it never does.
double HalfWidth(const std::vector<double>& w, const std::vector<double>& r) {
  // For wavelengths 1, 2, 3 and responses 0, 1, 0 the half is 0.5, the crossings are 1.5 and 2.5,
  // and the width is 1. The vectors must be of equal length and not empty. Among equal peaks the
  // first is taken.
  const std::size_t peak =
      static_cast<std::size_t>(std::max_element(r.begin(), r.end()) - r.begin());
  const double half = r[peak] / 2;
  double low = w.front(), high = w.back();
  for (std::size_t k = peak; k > 0; --k) {
    if (r[k - 1] < half) {
      // With a positive peak the divisor can't be zero: r[k] is still at or above half while r[k -
      // 1] is below it. A sample exactly at half is itself the crossing.
      low = w[k - 1] + (half - r[k - 1]) / (r[k] - r[k - 1]) * (w[k] - w[k - 1]);
      break;
    }
  }
  for (std::size_t k = peak; k + 1 < r.size(); ++k) {
    if (r[k + 1] < half) {
      high = w[k] + (r[k] - half) / (r[k] - r[k + 1]) * (w[k + 1] - w[k]);
      break;
    }
  }
  return high - low;
}

Sensor ResponseSensor(const std::vector<CsvRecord>& records, const std::string& name) {
  const std::vector<std::string> header = LowerCells(records.front());
  const double scale = header[0] == "wavelength_nm" ? 0.001 : 1.0;
  Sensor sensor;
  sensor.name = name;
  sensor.source = "the response functions given";
  std::set<std::string> seen;
  for (std::size_t c = 1; c < header.size(); ++c) {
    // Read from the record and not from header, which is in lower case, so the band keeps its
    // spelling.
    const std::string bandName(Trim(records.front().fields[c]));
    if (bandName.empty()) FailRow(name, records.front().row, "column " + std::to_string(c + 1) + " names no band");
    if (!seen.insert(AsciiLower(bandName)).second)
      FailRow(name, records.front().row, "band " + Quoted(bandName) + " is named twice");
    SensorBand band;
    band.name = bandName;
    sensor.bands.push_back(std::move(band));
  }
  if (sensor.bands.empty()) throw SensorError(name + ": the table has no band column");
  std::vector<double> grid;
  std::vector<std::vector<double>> responses(sensor.bands.size());
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    RefuseExtraCells(name, record, header.size());
    double w = 0;
    if (!Number(Cell(record, 0), w) || !(w > 0))
      FailRow(name, record.row, "the wavelength " + Quoted(Cell(record, 0)) + " is no positive number");
    w *= scale;
    // Strictly ascending, so HalfWidth has a real interval between neighbouring samples; a
    // repeated wavelength is refused too.
    if (!grid.empty() && !(w > grid.back()))
      FailRow(name, record.row, "the wavelengths must ascend");
    grid.push_back(w);
    for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
      const std::string_view cell = Cell(record, static_cast<int>(b + 1));
      // An empty cell leaves 0 here, meaning no response, unlike CellValue, where empty means no
      // value. One value is pushed per row, so responses[b] stays in step with grid.
      double v = 0;
      if (!cell.empty() && !Number(cell, v)) {
        FailRow(name, record.row, "the response " + Quoted(cell) + " of band " +
                                      Quoted(sensor.bands[b].name) + " is not a number");
      }
      responses[b].push_back(v);
    }
  }
  for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
    SensorBand& band = sensor.bands[b];
    const std::vector<double>& r = responses[b];
    // Cuts the zeros at both ends and keeps those inside: 0, 0, 0.5, 1, 0.5, 0 leaves indexes 2 to
    // 4. A column of zeros leaves no sample, and the total of 0 then refuses the band before the
    // largest is looked for.
    std::size_t first = 0, last = r.size();
    while (first < r.size() && r[first] == 0) ++first;
    while (last > first && r[last - 1] == 0) --last;
    double total = 0, moment = 0;
    for (std::size_t k = first; k < last; ++k) {
      band.wavelength.push_back(grid[k]);
      band.response.push_back(r[k]);
      total += r[k];
      moment += r[k] * grid[k];
    }
    if (!(total > 0) || *std::max_element(band.response.begin(), band.response.end()) <= 0)
      throw SensorError(name + ": band " + Quoted(band.name) + " has no positive response");
    // The mean of the wavelengths weighted by response: 1.0 and 1.1 with responses 1 and 3 give
    // 4.3 / 4 = 1.075. The spacing of the grid is not weighed in.
    band.centre = moment / total;
    // Measured on the full grid, since the zeros cut from the band are what the half-way points
    // are interpolated against.
    band.fwhm = HalfWidth(grid, r);
    // A band of one sample on a grid of one has no width to measure.
    if (!(band.fwhm > 0)) band.fwhm = 0.001;
  }
  return sensor;
}

// --- values at bands ----------------------------------------------------

// The USGS's convolutions: a title line, then one value per band.
std::optional<BandTable> UsgsConvolved(std::string_view text, const std::string& path,
                                       const Sensor& sensor, double toPercent) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty()) return std::nullopt;
  const std::string_view title = Trim(lines.front());
  double v = 0;
  // A first line that is a number or holds a comma points to a bare list or a CSV table, which is
  // not this layout.
  if (title.empty() || Number(title, v) || title.find(',') != std::string_view::npos)
    return std::nullopt;
  std::vector<double> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    if (!Number(line, v)) return std::nullopt;
    values.push_back(v);
  }
  if (values.size() != sensor.bands.size()) {
    // The convolutions of another sensor: say so rather than read them as
    // a spectrum without wavelengths.
    if (title.rfind("S07", 0) == 0 && title.find(" Record=") != std::string_view::npos) {
      // Throwing stops ParseBandValues from going on to the CSV readers.
      throw SensorError(path + ": holds " + Counted(values.size(), "value", "values") +
                        " after its title, as a sensor of as many bands; " +
                        (sensor.title.empty() ? sensor.name : sensor.title) + " has " +
                        Counted(sensor.bands.size(), "band", "bands"));
    }
    return std::nullopt;
  }
  // A positive toPercent is the caller's own factor; otherwise the values count as fractions of 1,
  // so 0.35 becomes 35.
  const double factor = toPercent > 0 ? toPercent : 100.0;
  BandSpectrum spectrum;
  spectrum.name = path;
  for (const double value : values)
    spectrum.values.push_back(value < kNoValueBelow ? std::nan("") : value * factor);
  BandTable table;
  table.spectra.push_back(std::move(spectrum));
  return table;
}

// A cell as a value: NaN for an empty one.
double CellValue(const CsvRecord& record, int column, const std::string& path) {
  const std::string_view cell = Cell(record, column);
  if (cell.empty()) return std::nan("");
  double v = 0;
  if (!Number(cell, v)) {
    FailRow(path, record.row, "column " + std::to_string(column + 1) + ": " + Quoted(cell) +
                                  " is not a number");
  }
  return v;
}

// A table's values in an unnamed unit: percent when any is above 2.
double GuessUnit(const std::vector<BandSpectrum>& spectra, std::string& note) {
  double largest = -INFINITY;
  for (const BandSpectrum& s : spectra) {
    for (const double v : s.values) {
      if (!std::isnan(v)) largest = std::max(largest, v);
    }
  }
  // The result is the factor to percent for the whole table: a largest value of 45.7 gives 1 and a
  // note saying 45, a largest of 1.2 gives 100.
  if (largest > 2) {
    note = "reflectance read as percent (values reach " + std::to_string(static_cast<int>(largest)) +
           "); --reflectance-unit fraction if it is a fraction of 1";
    return 1;
  }
  note = "reflectance read as a fraction of 1 (no value is above 2); --reflectance-unit percent if "
         "it is in percent";
  return 100;
}

std::optional<BandTable> RowPerBand(const std::vector<CsvRecord>& records, const std::string& path,
                                    const Sensor& sensor, double toPercent, int bandColumn,
                                    int valueColumn, bool percentColumn) {
  BandSpectrum spectrum;
  spectrum.name = path;
  // Bands the table does not mention stay NaN, and rows may come in another order than the
  // sensor's bands.
  spectrum.values.assign(sensor.bands.size(), std::nan(""));
  std::vector<bool> given(sensor.bands.size(), false);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    RefuseExtraCells(path, record, records.front().fields.size());
    const std::string_view bandName = Cell(record, bandColumn);
    const int b = FindBand(sensor, bandName);
    if (b < 0) {
      FailRow(path, record.row, "band " + Quoted(bandName) + " is no band of " +
                                    (sensor.title.empty() ? sensor.name : sensor.title));
    }
    // A separate mark is needed because an empty cell also leaves NaN, so the value itself can't
    // tell whether the band was given.
    if (given[static_cast<std::size_t>(b)])
      FailRow(path, record.row, "band " + Quoted(bandName) + " is given twice");
    given[static_cast<std::size_t>(b)] = true;
    spectrum.values[static_cast<std::size_t>(b)] = CellValue(record, valueColumn, path);
  }
  BandTable table;
  table.spectra.push_back(std::move(spectrum));
  double factor = toPercent;
  if (factor <= 0) factor = percentColumn ? 1 : 100;
  for (double& v : table.spectra.front().values) v *= factor;
  return table;
}

std::optional<BandTable> ColumnPerBand(const std::vector<CsvRecord>& records,
                                       const std::string& path, const Sensor& sensor,
                                       double toPercent) {
  const CsvRecord& header = records.front();
  const std::size_t columns = header.fields.size();
  if (columns == 0) return std::nullopt;
  // A first heading that is no band marks a column of names. For a sensor with bands B1 and B2,
  // id,B1,B2 starts the bands at column 1, while B1,B2 starts them at 0 and its rows are named by
  // number.
  const bool named = FindBand(sensor, Trim(header.fields[0])) < 0;
  std::vector<int> bandOf(columns, -1);
  int found = 0;
  std::string unknownColumn;
  for (std::size_t c = named ? 1 : 0; c < columns; ++c) {
    bandOf[c] = FindBand(sensor, Trim(header.fields[c]));
    if (bandOf[c] >= 0) {
      ++found;
    } else if (unknownColumn.empty()) {
      // Just remembered here: it becomes an error once two bands are found, since before that the
      // table may not be of this layout at all.
      unknownColumn = "column " + std::to_string(c + 1) + " " + Quoted(Trim(header.fields[c]));
    }
  }
  // One band is no comparison, and a lone header cell that happens to be a
  // band's number is more likely a spectrum's first row.
  if (found < 2) return std::nullopt;
  const std::string who = sensor.title.empty() ? sensor.name : sensor.title;
  if (!unknownColumn.empty())
    FailRow(path, header.row, unknownColumn + " names no band of " + who);
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t d = c + 1; d < columns; ++d) {
      if (bandOf[c] >= 0 && bandOf[c] == bandOf[d]) {
        FailRow(path, header.row, "band " + sensor.bands[static_cast<std::size_t>(bandOf[c])].name +
                                      " has two columns");
      }
    }
  }
  BandTable table;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    RefuseExtraCells(path, record, columns);
    BandSpectrum spectrum;
    const std::string_view id = named ? Cell(record, 0) : std::string_view();
    // A row with the ID x becomes path#x; without an ID the row number stands in.
    spectrum.name = path + "#" + (id.empty() ? std::to_string(record.row) : std::string(id));
    spectrum.values.assign(sensor.bands.size(), std::nan(""));
    for (std::size_t c = 0; c < columns; ++c) {
      if (bandOf[c] >= 0)
        spectrum.values[static_cast<std::size_t>(bandOf[c])] = CellValue(record, static_cast<int>(c), path);
    }
    table.spectra.push_back(std::move(spectrum));
  }
  if (table.spectra.empty()) throw SensorError(path + ": the table has a header and no pixel");
  // Guessed once over all rows, so that a dark pixel is not scaled otherwise than a bright one
  // beside it.
  const double factor = toPercent > 0 ? toPercent : GuessUnit(table.spectra, table.note);
  for (BandSpectrum& s : table.spectra) {
    for (double& v : s.values) v *= factor;
  }
  return table;
}

}  // namespace

Sensor ParseSensorFile(std::string_view text, const std::string& name) {
  const std::vector<std::string_view> lines = Lines(text);
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [](std::string_view l) { return !Trim(l).empty(); });
  if (first != lines.end() && Trim(*first) == "ENVI") return EnviSensor(text, name);
  std::vector<CsvRecord> records;
  try {
    records = ParseCsv(text, name, SeparatorOf(text));
  } catch (const CsvError& error) {
    // Passed on as SensorError, so that callers have one kind to catch.
    throw SensorError(error.what());
  }
  if (!records.empty()) {
    const std::vector<std::string> header = LowerCells(records.front());
    const bool centres = ColumnOf(header, {"band"}) >= 0 &&
                         ColumnOf(header, {"centre_um", "center_um", "centre_nm", "center_nm"}) >= 0 &&
                         ColumnOf(header, {"fwhm_um", "fwhm_nm"}) >= 0;
    if (centres) return CentresSensor(records, name);
    if (header[0] == "wavelength_um" || header[0] == "wavelength_nm") return ResponseSensor(records, name);
  }
  throw SensorError(name +
                    ": no sensor: a sensor file is an ENVI header with wavelength and fwhm, or a CSV "
                    "table with the header band,centre_um,fwhm_um or wavelength_um,<band>,<band>,...");
}

std::optional<BandTable> ParseBandValues(std::string_view text, const std::string& path,
                                         const Sensor& sensor, double toPercent) {
  if (std::optional<BandTable> usgs = UsgsConvolved(text, path, sensor, toPercent)) return usgs;
  std::vector<CsvRecord> records;
  try {
    records = ParseCsv(text, path, SeparatorOf(text));
  } catch (const CsvError&) {
    // Not an error: the caller learns just that this is no table of band values.
    return std::nullopt;
  }
  if (records.empty()) return std::nullopt;
  const std::vector<std::string> header = LowerCells(records.front());
  const int band = ColumnOf(header, {"band"});
  const int percent = ColumnOf(header, {"reflectance_percent"});
  const int fraction = ColumnOf(header, {"reflectance"});
  if (band >= 0 && (percent >= 0 || fraction >= 0)) {
    return RowPerBand(records, path, sensor, toPercent, band, percent >= 0 ? percent : fraction,
                      percent >= 0);
  }
  if (band >= 0) return std::nullopt;
  return ColumnPerBand(records, path, sensor, toPercent);
}

std::optional<std::vector<int>> BandsAtCentres(const Sensor& sensor,
                                               const std::vector<double>& wavelength) {
  // Two wavelengths may not share a band, so more wavelengths than bands can't succeed.
  if (wavelength.empty() || wavelength.size() > sensor.bands.size()) return std::nullopt;
  std::vector<int> bands;
  std::vector<bool> taken(sensor.bands.size(), false);
  for (const double w : wavelength) {
    int best = -1;
    double distance = INFINITY;
    for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
      const double d = std::abs(w - sensor.bands[b].centre);
      if (d < distance) {
        distance = d;
        best = static_cast<int>(b);
      }
    }
    // The nearest band must lie within a quarter of its width: with centre 0.66 and fwhm 0.04 the
    // limit is 0.01, so 0.668 matches and 0.675 does not. One failure gives up the whole list.
    // best stays -1 for a NaN wavelength, and testing it first keeps it from being used as an
    // index.
    if (best < 0 || distance > sensor.bands[static_cast<std::size_t>(best)].fwhm / 4 ||
        taken[static_cast<std::size_t>(best)])
      return std::nullopt;
    taken[static_cast<std::size_t>(best)] = true;
    bands.push_back(best);
  }
  return bands;
}

}  // namespace litvis
