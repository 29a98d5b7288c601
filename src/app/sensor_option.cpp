/*
 * Turns the value of a sensor option into a Sensor, and a spectrum into that sensor's band values.
 * A name is looked up among the built-in sensors first, and only then is the value opened as a
 * path, read whole under a size limit and parsed. Failures to read or parse come out as
 * UsageError.
 */
#include "app/sensor_option.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/cli.h"
#include "host/host_io.h"
#include "app/sensor_files.h"

namespace litvis {

namespace {

// No sensor definition comes near this: a response table of 10,000 rows
// and 100 bands is a few MiB.
constexpr std::uint64_t kLargestSensorFile = 64ull << 20;

std::string BuiltInNames() {
  std::string names;
  for (const Sensor& sensor : BuiltInSensors()) names += (names.empty() ? "" : ", ") + sensor.name;
  return names;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::uint64_t limit,
                                         std::string& why) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    why = errno == ENOENT ? "there is no such file" : std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the file checked is the file read even if the path
  // is replaced meanwhile.
  if (fstat(fd.Get(), &info) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    why = S_ISDIR(info.st_mode) ? "is a folder" : "is no plain file";
    return std::nullopt;
  }
  // A file of exactly the limit passes. The message counts whole MiB, so a limit of 64 << 20 reads
  // as 64.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    why = "larger than " + std::to_string(limit >> 20) + " MiB";
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  // A read may return less than asked, so it goes on until the size seen by fstat is reached;
  // bytes appended later are not read.
  while (done < bytes.size()) {
    const ssize_t n = read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    // The file became shorter after fstat; the resize below cuts the unread tail off.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

Sensor SensorFromOption(const std::string& value, const std::string& option) {
  if (const Sensor* builtIn = FindBuiltInSensor(value)) return *builtIn;
  std::string why;
  const std::optional<std::string> text = ReadSmallFile(value, kLargestSensorFile, why);
  if (!text) {
    throw UsageError(option + " " + value + ": no built-in sensor is named so (" + BuiltInNames() +
                     ") and the file cannot be read: " + why);
  }
  try {
    return ParseSensorFile(*text, value);
  } catch (const SensorError& error) {
    throw UsageError(option + " " + error.what());
  }
}

SensorValues EntryAtSensor(const Sensor& sensor, std::span<const float> wavelength,
                           std::span<const float> values, double toPercent) {
  std::vector<double> w(wavelength.begin(), wavelength.end()), v;
  v.reserve(values.size());
  // With toPercent 100, 0.25 becomes 25; a NaN stays NaN.
  for (const float x : values) v.push_back(x * toPercent);
  const std::vector<double> at = BandValues(sensor, w, v);
  SensorValues out;
  out.sensor = sensor.name;
  out.title = sensor.title;
  for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
    const SensorBand& band = sensor.bands[b];
    out.bands.push_back({band.name, static_cast<float>(band.centre), static_cast<float>(band.fwhm),
                         static_cast<float>(at[b])});
  }
  return out;
}

}  // namespace litvis
