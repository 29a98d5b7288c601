#pragma once
// An entry as a sensor sees it, for the exports: a value per band (the
// convolution itself is match/sensor.h's; export only writes it).

#include <string>
#include <vector>

#include "text/json.h"

namespace litvis {

struct SensorValues {
  std::string sensor;  // "aster", or the file the sensor came from
  std::string title;   // "ASTER"; empty for a sensor from a file
  struct Band {
    std::string name;
    float centre = 0;  // micrometres
    float fwhm = 0;    // micrometres
    float value = 0;   // reflectance in percent; NaN where the band has none
  };
  std::vector<Band> bands;
};

// {"name", "title", "bands": [{"band", "centre_um", "fwhm_um",
// "reflectance_percent"}]}, null where a band has no value.
Json SensorJson(const SensorValues& values);

// band, centre_um, fwhm_um, reflectance_percent: a row per band, an empty
// cell where it has no value; the CSV rules of csv_export.h.
std::string SensorCsv(const SensorValues& values);

}  // namespace litvis
