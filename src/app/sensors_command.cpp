/*
 * Implements the sensors command: it gathers one named sensor or the built-in ones and prints them
 * as a table, CSV, JSON or response functions. AddSensorsCommand declares the options, and
 * RunSensors acts on them once the command line is parsed. The formatters return finished text and
 * write nothing themselves, so output and its error check sit in one place. They take a band's
 * range from the first and last wavelength of its support, which therefore must not be empty and
 * must ascend.
 */
#include "app/sensors_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include "app/command_line.h"
#include "app/list_command.h"
#include "app/sensor_option.h"
#include "export/export_text.h"
#include "export/json_export.h"
#include "text/counted.h"
#include "text/csv.h"
#include "text/message_line.h"
#include "text/number_text.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

// Always prints the given number of decimals, so 0.4 at 3 decimals reads 0.400 and the figures in
// a column line up.
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Band data are single-precision measurements: written as singles, they
// read "0.556315", not "0.556315004825592".
float Single(double value) { return static_cast<float>(value); }

std::string Range(const SensorBand& band) {
  return Fixed(band.wavelength.front(), 3) + "-" + Fixed(band.wavelength.back(), 3);
}

// The bands' names in one cell: each one while they are few, else the first
// and the last.
std::string NamesCell(const Sensor& sensor) {
  // Twenty bands are still named one by one; from 21 on the cell holds only the first and last
  // name.
  if (sensor.bands.size() > 20)
    return sensor.bands.front().name + " ... " + sensor.bands.back().name;
  std::string names;
  for (const SensorBand& band : sensor.bands) names += (names.empty() ? "" : " ") + band.name;
  return names;
}

// The diagnostic list holds band positions counted from 0, while the table numbers bands from 1:
// an entry of 0 marks the band shown as No. 1.
bool IsDiagnostic(const Sensor& sensor, std::size_t band) {
  return std::find(sensor.diagnostic.begin(), sensor.diagnostic.end(), static_cast<int>(band)) !=
         sensor.diagnostic.end();
}

std::string Who(const Sensor& sensor) { return sensor.title.empty() ? sensor.name : sensor.title; }

// Prints names without escaping them, which fits its one caller: RunSensors uses it only when no
// sensor was named, so no text from a sensor file gets here.
std::string ListTable(const std::vector<const Sensor*>& sensors, int width) {
  std::vector<std::vector<std::string>> rows = {{"Name", "Sensor", "Bands", "From (um)", "To (um)", "Band names"}};
  for (const Sensor* s : sensors) {
    // Starting values that the first band replaces. The bands need not be in order of wavelength,
    // so all of them are searched for the lowest start and the highest end.
    double low = INFINITY, high = 0;
    for (const SensorBand& band : s->bands) {
      low = std::min(low, band.wavelength.front());
      high = std::max(high, band.wavelength.back());
    }
    rows.push_back({s->name, Who(*s), std::to_string(s->bands.size()), Fixed(low, 3), Fixed(high, 3),
                    NamesCell(*s)});
  }
  // One flag per column, true for the numeric ones; keep it in step with the header row above.
  return AlignedTable(rows, {false, false, true, true, true, false}, width);
}

// `terminal`: the names a sensor file gives are outside text, shown with
// their control bytes escaped so that none moves the cursor.
std::string BandTable(const Sensor& sensor, int width, bool terminal) {
  const auto shown = [terminal](const std::string& text) {
    return terminal ? EscapeForTerminal(text) : text;
  };
  const std::string bands = sensor.title.empty()
                                ? Counted(sensor.bands.size(), "band", "bands")
                                : BandsPhrase(sensor, sensor.bands.size());
  std::string out = shown(sensor.name) + ": " + bands + ", from " + shown(sensor.source) + "\n";
  // The columns a sensor has something in: most bands have no other name,
  // most sensors no diagnostic bands.
  const bool labels = std::any_of(sensor.bands.begin(), sensor.bands.end(),
                                  [](const SensorBand& b) { return !b.label.empty(); });
  const bool diagnostic = !sensor.diagnostic.empty();
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> numbers;
  // Header and band rows both pass through here, so an optional column is present in all rows or
  // in none. The label goes in at position 2, after the band's name, and the mark goes last.
  const auto row = [&](std::vector<std::string> cells, std::string label, std::string mark) {
    if (labels) cells.insert(cells.begin() + 2, std::move(label));
    if (diagnostic) cells.push_back(std::move(mark));
    rows.push_back(std::move(cells));
  };
  row({"No.", "Band", "Centre (um)", "FWHM (um)", "Response (um)"}, "Name", "Diagnostic");
  for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
    const SensorBand& band = sensor.bands[b];
    row({std::to_string(b + 1), shown(band.name), Fixed(band.centre, 4), Fixed(band.fwhm, 4), Range(band)},
        shown(band.label), IsDiagnostic(sensor, b) ? "yes" : "");
  }
  // Follows the same insertions as the rows. With both optional columns the flags become true,
  // false, false, true, true, false, false, for No., Band, Name, Centre, FWHM, Response and
  // Diagnostic.
  numbers = {true, false, true, true, false};
  if (labels) numbers.insert(numbers.begin() + 2, false);
  if (diagnostic) numbers.push_back(false);
  return out + AlignedTable(rows, numbers, width);
}

// One row per band, with the sensor's name repeated on each. The column called name holds the
// band's label, and band holds its name; JsonList uses the same two words in the same way.
std::string Csv(const std::vector<const Sensor*>& sensors) {
  std::string out = "sensor,band,name,centre_um,fwhm_um,from_um,to_um,diagnostic\r\n";
  for (const Sensor* s : sensors) {
    for (std::size_t b = 0; b < s->bands.size(); ++b) {
      const SensorBand& band = s->bands[b];
      out += CsvCell(s->name) + "," + CsvCell(band.name) + "," + CsvCell(band.label) + ",";
      out += PlainText(Single(band.centre)) + "," + PlainText(Single(band.fwhm)) + ",";
      out += PlainText(Single(band.wavelength.front())) + "," + PlainText(Single(band.wavelength.back())) + ",";
      out += IsDiagnostic(*s, b) ? "1" : "0";
      out += "\r\n";
    }
  }
  return out;
}

// The document is an array even when a single sensor was asked for, so a reader handles both cases
// alike.
std::string JsonList(const std::vector<const Sensor*>& sensors) {
  Json doc = Json::array();
  for (const Sensor* s : sensors) {
    Json item = Json::object();
    item["name"] = s->name;
    item["title"] = s->title;
    item["source"] = s->source;
    Json bands = Json::array();
    for (std::size_t b = 0; b < s->bands.size(); ++b) {
      const SensorBand& band = s->bands[b];
      Json j = Json::object();
      j["band"] = band.name;
      j["name"] = band.label;
      j["centre_um"] = Single(band.centre);
      j["fwhm_um"] = Single(band.fwhm);
      j["from_um"] = Single(band.wavelength.front());
      j["to_um"] = Single(band.wavelength.back());
      j["diagnostic"] = IsDiagnostic(*s, b);
      bands.push_back(std::move(j));
    }
    item["bands"] = std::move(bands);
    doc.push_back(std::move(item));
  }
  return JsonText(doc);
}

// wavelength_um and a column per band, a row per wavelength of any band's
// support, an empty cell outside a band's: the form a sensor file takes.
std::string Responses(const Sensor& sensor) {
  // Keyed by wavelength, so the rows come out ascending, as a sensor file requires, and bands that
  // share exactly the same wavelength share a row.
  std::map<double, std::vector<double>> rows;
  for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
    const SensorBand& band = sensor.bands[b];
    for (std::size_t k = 0; k < band.wavelength.size(); ++k) {
      std::vector<double>& row = rows[band.wavelength[k]];
      // Only the first band to reach a wavelength makes the row grow; for later bands the size is
      // already right and the responses entered so far stay.
      row.resize(sensor.bands.size(), std::nan(""));
      row[b] = band.response[k];
    }
  }
  std::string out = "wavelength_um";
  for (const SensorBand& band : sensor.bands) out += "," + CsvCell(band.name);
  out += "\r\n";
  for (auto& [wavelength, values] : rows) {
    values.resize(sensor.bands.size(), std::nan(""));
    out += PlainText(Single(wavelength));
    // Each cell brings its own leading comma, and NaN leaves only the comma. If band A covers 0.50
    // and 0.51 and band B covers 0.51 and 0.52, the row for 0.50 ends in a bare comma, the row for
    // 0.51 has both values, and the row for 0.52 has two commas before B's.
    for (const double v : values) out += std::isnan(v) ? std::string(",") : "," + PlainText(Single(v));
    out += "\r\n";
  }
  return out;
}

}  // namespace

// Returns the exit status: 0, or 1 when standard output could not be written. A bad sensor name or
// file, or a format that does not fit, leaves as UsageError before anything is printed.
int RunSensors(const SensorsOptions& options) {
  // Owns a sensor that was named, while the other list only points at sensors. It must live as
  // long as those pointers and must not grow once one has been taken.
  std::vector<Sensor> loaded;
  std::vector<const Sensor*> sensors;
  if (options.sensor) {
    loaded.push_back(SensorFromOption(*options.sensor, "sensor"));
    sensors.push_back(&loaded.front());
  } else {
    for (const Sensor& s : BuiltInSensors()) sensors.push_back(&s);
  }
  if (options.format == SensorsFormat::kResponses && sensors.size() != 1)
    throw UsageError("--format responses writes one sensor's responses: name it");
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  // A width given by the user wins even when the output is piped. Otherwise the terminal's width
  // is used, or 0 off a terminal, which leaves the cells whole.
  const int width = options.width ? *options.width : (terminal ? TerminalColumns() : 0);
  switch (options.format) {
    case SensorsFormat::kTable:
      std::cout << (options.sensor ? BandTable(*sensors.front(), width, terminal) : ListTable(sensors, width));
      if (!options.sensor) {
        std::cout << "\nlitvis sensors NAME lists a sensor's bands; --sensor NAME|FILE on export and "
                     "match uses one.\n";
      }
      break;
    case SensorsFormat::kCsv:
      std::cout << Csv(sensors);
      break;
    case SensorsFormat::kJson:
      std::cout << JsonList(sensors);
      break;
    case SensorsFormat::kResponses:
      std::cout << Responses(*sensors.front());
      break;
  }
  // Output may still sit in the buffer, so a full disk or a closed pipe may show only on flushing;
  // checking the stream before that could report success for lost text.
  std::cout.flush();
  if (!std::cout) {
    SayLine("litvis sensors: cannot write to standard output");
    return 1;
  }
  return 0;
}

void AddSensorsCommand(CommandLine& line) {
  // The options are bound to fields of this object and filled in after this function has returned.
  // The callback's copy of the shared pointer keeps it alive until then.
  auto options = std::make_shared<SensorsOptions>();
  CLI::App& sensors = line.Add(
      {.name = "sensors",
       .summary = "the built-in sensors and their bands",
       .synopsis = "litvis sensors [NAME|FILE]",
       .usage = {"litvis sensors [options]", "litvis sensors NAME|FILE [options]"},
       .description =
           "Lists the sensors export --sensor and match --sensor know by name, or the bands\n"
           "of one: a built-in sensor, or a sensor file as --sensor reads it (an ENVI\n"
           "header with wavelength and fwhm, a CSV band,centre_um,fwhm_um, or a CSV of\n"
           "responses wavelength_um,<band>,...). A band's value is the response-weighted\n"
           "mean of the spectrum over the band's support; a band that the spectrum covers\n"
           "for less than 99 % of its weight has none.",
       .footer = "ASTER, WorldView-3, Sentinel-2 and Landsat 8 use the response functions the USGS\n"
                 "publishes with its Spectral Library Version 7; AVIRIS is Gaussian at that\n"
                 "library's AVIRIS (1996) channel centres and widths."},
      [options] { return RunSensors(*options); });
  sensors.add_option("--format", options->format,
                     "table (default), csv, json, or responses (one\n"
                     "sensor's response functions as a sensor file)")
      ->option_text("FORMAT")
      ->transform(EnumChoice<SensorsFormat>("sensors format", {{"table", SensorsFormat::kTable},
                                                               {"csv", SensorsFormat::kCsv},
                                                               {"json", SensorsFormat::kJson},
                                                               {"responses", SensorsFormat::kResponses}}));
  sensors.add_option("--width", options->width,
                     "fit the table in N columns (default: the terminal's\n"
                     "width; every cell whole when not on a terminal)")
      ->option_text("N")
      ->check(WholeNumber("--width", 20, 100000));
  // Without leading dashes the name declares a positional argument. When it is left out, the field
  // stays unset and RunSensors lists the built-in sensors.
  sensors.add_option("SENSOR", options->sensor, "a built-in sensor's name or a sensor file");
}

}  // namespace litvis
