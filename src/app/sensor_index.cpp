/*
 * Convolves a library's entries to sensor bands and keeps the results in SQLite, as an addition
 * run while an index is built and as lookups for a later match. The writer and both lookups meet
 * in the digests: a row is found only when the same numbers are mixed in the same order on both
 * sides. Doubles travel as byte blobs, so what is read back is bit for bit what was computed. A
 * lookup that cannot give a complete, matching answer returns nothing, and the caller computes the
 * result itself.
 */
#include "app/sensor_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "app/match_command.h"
#include "library/sqlite.h"
#include "match/reference_set.h"

namespace litvis {

namespace {

// float64, little-endian, one after the other: numpy.frombuffer(b, "<f8").
std::vector<std::uint8_t> DoubleBlob(const std::vector<double>& values) {
  // Shifting out the lowest byte first fixes the layout whatever the machine's own byte order. The
  // value 1.0, with bits 3ff0000000000000, becomes six zero bytes, then f0, then 3f.
  std::vector<std::uint8_t> bytes(values.size() * 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(values[i]);
    for (int b = 0; b < 8; ++b) bytes[i * 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

// The inverse of DoubleBlob. A tail shorter than 8 bytes is dropped, so 20 bytes give two values;
// the callers compare the count with what they expect and refuse a blob of another length.
std::vector<double> DoublesOf(std::span<const std::uint8_t> bytes) {
  std::vector<double> values(bytes.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(bytes[i * 8 + static_cast<std::size_t>(b)]) << (8 * b);
    values[i] = std::bit_cast<double>(bits);
  }
  return values;
}

// FNV-1a over the bits of a run of numbers.
class Digest {
 public:
  // Works on the bit pattern, not the numeric value: 0.0 and -0.0 give different digests. The
  // multiplication after each step makes the order of the calls count.
  void Mix(double value) { hash_ = (hash_ ^ std::bit_cast<std::uint64_t>(value)) * 1099511628211ull; }
  std::string Text() const {
    // Sixteen hexadecimal digits, padded with zeros, and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 1469598103934665603ull;
};

// The model a sensor's pairs are scored with: two sensors of the same
// responses may be scored under different ones.
std::string ModelDigest(const Sensor& sensor) {
  const SensorModel& model = SensorModelFor(sensor);
  Digest digest;
  digest.Mix(model.intercept);
  for (const double w : model.weights) digest.Mix(w);
  return digest.Text();
}

// Depends on the order of the entries as well as on which they are. The index digests them in
// library order, so a matcher holding the same entries in another order does not find its
// calibration.
std::string EntriesDigest(const std::vector<int>& entries) {
  Digest digest;
  digest.Mix(static_cast<double>(entries.size()));
  for (const int e : entries) digest.Mix(static_cast<double>(e));
  return digest.Text();
}

// The order here is the layout of the stored blob: StoredSensorCalibration reads first from
// numbers 0 to 2, pair from 3 to 5 and floor from 6. Change both together.
std::vector<double> CalibrationNumbers(const SensorCalibration& c) {
  return {c.first.intercept, c.first.margin, c.first.level, c.pair.intercept, c.pair.margin, c.pair.level, c.floor};
}

// Lets a lookup tell an index made without these tables from one that has them before it prepares
// a statement naming them, which would fail.
bool HasTable(SqliteDatabase& db, const char* name) {
  SqliteStatement exists = db.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
  exists.Bind(1, std::string_view(name));
  return exists.Step() && exists.Integer(0) > 0;
}

}  // namespace

// Stored values are fractions, so 0.25 goes in as 25 percent. An entry without channels passes two
// empty lists to BandValues; SensorValuesTable later leaves such an entry out.
std::vector<double> LibraryEntryAtSensor(const Sensor& sensor, const Library::Entry& entry) {
  std::vector<double> w, r;
  if (entry.channels) {
    w.assign(entry.channels->wavelength.begin(), entry.channels->wavelength.end());
    for (const float v : entry.values) r.push_back(v * 100.0);
  }
  return BandValues(sensor, w, r);
}

// Names, titles and labels are left out on purpose, so renaming a sensor keeps its digest. Adding
// a number here or changing the order gives every sensor a new digest, and rows in existing
// indexes are then no longer found.
std::string SensorDigest(const Sensor& sensor) {
  // Every number that decides a band's value.
  Digest digest;
  digest.Mix(static_cast<double>(sensor.bands.size()));
  for (const SensorBand& band : sensor.bands) {
    digest.Mix(band.centre);
    digest.Mix(band.fwhm);
    // The count marks where one band's numbers end and the next band's begin.
    digest.Mix(static_cast<double>(band.wavelength.size()));
    for (const double w : band.wavelength) digest.Mix(w);
    for (const double r : band.response) digest.Mix(r);
  }
  return digest.Text();
}

// Returns the work rather than doing it: the closure owns the sensors, so it can run after the
// caller's list is gone. It creates the tables first, because the statements it prepares next need
// them to exist.
IndexAddition SensorValuesTable(std::vector<Sensor> sensors, bool calibrate) {
  return [sensors = std::move(sensors), calibrate](SqliteDatabase& db, const Library& library) {
    if (calibrate) {
      // This table refers to sensors before that one is created. SQLite accepts this, as it looks
      // for the parent table when rows change, not when the child table is declared.
      db.Execute(
          "CREATE TABLE sensor_calibration(sensor TEXT PRIMARY KEY REFERENCES sensors(sensor), "
          "sensor_model INTEGER NOT NULL, model TEXT NOT NULL, entries TEXT NOT NULL, "
          "calibration BLOB NOT NULL) WITHOUT ROWID;");
    }
    db.Execute(
        "CREATE TABLE sensors(sensor TEXT PRIMARY KEY, name TEXT NOT NULL, title TEXT, "
        "bands INTEGER NOT NULL, band_names TEXT NOT NULL, centre_um BLOB NOT NULL, "
        "fwhm_um BLOB NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE sensor_values(sensor TEXT NOT NULL REFERENCES sensors(sensor), "
        "entry INTEGER NOT NULL REFERENCES records(entry), reflectance_percent BLOB NOT NULL, "
        "PRIMARY KEY (sensor, entry)) WITHOUT ROWID;");
    // The digest is the primary key, so a second sensor with the same responses is ignored here
    // instead of raising an error.
    SqliteStatement describe = db.Prepare("INSERT OR IGNORE INTO sensors VALUES (?, ?, ?, ?, ?, ?, ?)");
    SqliteStatement insert = db.Prepare("INSERT INTO sensor_values VALUES (?, ?, ?)");
    SqliteStatement fitted;
    if (calibrate) fitted = db.Prepare("INSERT INTO sensor_calibration VALUES (?, ?, ?, ?, ?)");
    const EntryNamer namer = calibrate ? NamerOf(library) : EntryNamer();
    const std::vector<Library::Entry>& entries = library.Entries();
    for (const Sensor& sensor : sensors) {
      const std::string digest = SensorDigest(sensor);
      describe.Bind(1, digest);
      describe.Bind(2, sensor.name);
      if (sensor.title.empty()) {
        describe.BindNull(3);
      } else {
        describe.Bind(3, sensor.title);
      }
      describe.Bind(4, static_cast<std::int64_t>(sensor.bands.size()));
      std::vector<std::string> names;
      std::vector<double> centres, widths;
      for (const SensorBand& band : sensor.bands) {
        names.push_back(band.name);
        centres.push_back(band.centre);
        widths.push_back(band.fwhm);
      }
      describe.Bind(5, nlohmann::json(names).dump());
      describe.BindBlob(6, DoubleBlob(centres));
      describe.BindBlob(7, DoubleBlob(widths));
      describe.Step();
      // Must be read right after the insert, before another statement changes the count: 1 for a
      // new row, 0 for an ignored one. Going on with an ignored sensor would break the primary key
      // of sensor_values.
      const bool fresh = db.Changes() > 0;
      describe.Reset();
      if (!fresh) continue;  // the same responses under another name: once
      // Each entry apart from the others: on every core, written in order.
      std::vector<std::vector<double>> values(entries.size());
      // Each call writes only its own slot of a vector already at full size, so the threads need
      // no lock. The database is touched only afterwards, from this one thread.
      ParallelFor(entries.size(), 0, [&](std::size_t i) { values[i] = LibraryEntryAtSensor(sensor, entries[i]); });
      std::vector<int> held;
      std::vector<std::vector<double>> heldValues;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // No row is written for an entry without channels, so StoredSensorValues returns nothing
        // when asked for a list that includes one.
        if (!entries[i].channels) continue;
        insert.Bind(1, digest);
        insert.Bind(2, entries[i].number);
        insert.BindBlob(3, DoubleBlob(values[i]));
        insert.Step();
        insert.Reset();
        if (calibrate) {
          held.push_back(entries[i].number);
          // The values are moved away here, so this must stay after the blob is written from them.
          heldValues.push_back(std::move(values[i]));
        }
      }
      if (!calibrate) continue;
      // Over the entries a match takes from sensor_values, as it would fit
      // it: the same matcher, names and whole range.
      const std::string heldDigest = EntriesDigest(held);
      const SensorMatcher matcher(sensor, std::move(held), std::move(heldValues));
      fitted.Bind(1, digest);
      fitted.Bind(2, static_cast<std::int64_t>(kSensorModelVersion));
      fitted.Bind(3, ModelDigest(sensor));
      fitted.Bind(4, heldDigest);
      fitted.BindBlob(5, DoubleBlob(CalibrationNumbers(CalibrateAtSensor(matcher, namer))));
      fitted.Step();
      fitted.Reset();
    }
  };
}

// All or nothing: one missing entry or one row of the wrong length gives up the whole answer, so a
// caller never has to mix stored and fresh values.
std::optional<std::vector<std::vector<double>>> StoredSensorValues(const Library& library,
                                                                  const Sensor& sensor,
                                                                  const std::vector<int>& entries) {
  if (library.GetKind() != Library::Kind::kIndex) return std::nullopt;
  try {
    SqliteDatabase db = SqliteDatabase::Open(library.Root(), SqliteMode::kReadOnly);
    if (!HasTable(db, "sensor_values")) return std::nullopt;
    SqliteStatement rows = db.Prepare("SELECT entry, reflectance_percent FROM sensor_values WHERE sensor = ?");
    rows.Bind(1, SensorDigest(sensor));
    std::map<int, std::vector<double>> held;
    while (rows.Step()) {
      std::vector<double> values = DoublesOf(rows.Blob(1));
      // A row must hold one value per band, or later code would index past its end.
      if (values.size() != sensor.bands.size()) return std::nullopt;
      held.emplace(static_cast<int>(rows.Integer(0)), std::move(values));
    }
    std::vector<std::vector<double>> values;
    values.reserve(entries.size());
    for (const int entry : entries) {
      const auto found = held.find(entry);
      if (found == held.end()) return std::nullopt;
      // Moving empties the map's copy, so entries must not name the same number twice: the second
      // would come back as an empty list.
      values.push_back(std::move(found->second));
    }
    return values;
  } catch (const std::exception&) {
    return std::nullopt;  // convolved anew
  }
}

std::optional<SensorCalibration> StoredSensorCalibration(const Library& library,
                                                         const SensorMatcher& matcher) {
  if (library.GetKind() != Library::Kind::kIndex) return std::nullopt;
  try {
    SqliteDatabase db = SqliteDatabase::Open(library.Root(), SqliteMode::kReadOnly);
    if (!HasTable(db, "sensor_calibration")) return std::nullopt;
    SqliteStatement row = db.Prepare(
        "SELECT sensor_model, model, entries, calibration FROM sensor_calibration WHERE sensor = ?");
    const Sensor& sensor = matcher.GetSensor();
    row.Bind(1, SensorDigest(sensor));
    if (!row.Step()) return std::nullopt;
    // The digest of the sensor found the row; these three checks make sure that the score's
    // version, its weights and the set of entries are also those of now.
    if (row.Integer(0) != kSensorModelVersion || row.Text(1) != ModelDigest(sensor) ||
        row.Text(2) != EntriesDigest(matcher.Entries())) {
      return std::nullopt;  // fitted for another score or other entries
    }
    // Seven doubles, so 56 bytes in a whole row, in the order CalibrationNumbers wrote them.
    const std::vector<double> n = DoublesOf(row.Blob(3));
    // A damaged row: NaN or infinity would make every confidence null.
    if (n.size() != 7 || !std::all_of(n.begin(), n.end(), [](double v) { return std::isfinite(v); })) {
      return std::nullopt;
    }
    SensorCalibration c;
    c.first = {n[0], n[1], n[2]};
    c.pair = {n[3], n[4], n[5]};
    c.floor = n[6];
    return c;
  } catch (const std::exception&) {
    return std::nullopt;  // fitted anew
  }
}

}  // namespace litvis
