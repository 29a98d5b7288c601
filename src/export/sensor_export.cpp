/*
 * Turns one sensor's bands into a Json object or CSV text, each in the stored band order and
 * independent of the other.
 */
#include "export/sensor_export.h"

#include <cmath>

#include "text/number_text.h"
#include "text/csv.h"

namespace litvis {

Json SensorJson(const SensorValues& values) {
  Json j = Json::object();
  j["name"] = values.sensor;
  j["title"] = values.title;
  Json bands = Json::array();
  for (const SensorValues::Band& band : values.bands) {
    Json b = Json::object();
    b["band"] = band.name;
    b["centre_um"] = band.centre;
    b["fwhm_um"] = band.fwhm;
    // JSON has no NaN, so a missing reflectance has to become null.
    b["reflectance_percent"] = std::isnan(band.value) ? Json(nullptr) : Json(band.value);
    bands.push_back(std::move(b));
  }
  j["bands"] = std::move(bands);
  return j;
}

std::string SensorCsv(const SensorValues& values) {
  std::string out = "band,centre_um,fwhm_um,reflectance_percent\r\n";
  for (const SensorValues::Band& band : values.bands) {
    out += CsvCell(band.name);
    out += ',';
    AppendPlain(out, band.centre);
    out += ',';
    AppendPlain(out, band.fwhm);
    out += ',';
    // The comma is already written, so NaN leaves an empty last cell and the row keeps four
    // columns.
    if (!std::isnan(band.value)) AppendPlain(out, band.value);
    out += "\r\n";
  }
  return out;
}

}  // namespace litvis
