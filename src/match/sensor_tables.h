#pragma once
// The built-in sensors' band responses as compiled-in tables
// (sensor_tables.cpp, written by scripts/make-sensor-tables.py). Only
// sensor.cpp reads them; everything else takes a Sensor.

#include <span>

namespace litvis::sensor_tables {

// One band's response: `count` samples from grid point `first` on.
struct Band {
  const char* name;
  const char* label;  // "" where the sensor gives the band no other name
  float centre;       // micrometres
  float fwhm;         // micrometres
  int first;
  const float* response;
  int count;
};

// A sensor's grid is `grid` (micrometres) or, when that is null, whole
// nanometres from `firstNanometre` on; `gridCount` points either way.
struct Sensor {
  const char* name;
  const char* title;
  const float* grid;
  int firstNanometre;
  int gridCount;
  const Band* bands;
  int bandCount;
};

std::span<const Sensor> Sensors();
// The AVIRIS (1996) channels, micrometres.
std::span<const float> AvirisCentres();
std::span<const float> AvirisWidths();

}  // namespace litvis::sensor_tables
