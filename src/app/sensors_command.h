#pragma once
// `litvis sensors`: the built-in sensors, or one sensor's bands.

#include <optional>
#include <string>

namespace litvis {

enum class SensorsFormat { kTable, kCsv, kJson, kResponses };

struct SensorsOptions {
  std::optional<std::string> sensor;  // a built-in name or a sensor file
  SensorsFormat format = SensorsFormat::kTable;
  std::optional<int> width;
};

// Prints the list or the bands; raises UsageError for a sensor that
// cannot be read. 0, or 1 when standard output cannot be written.
int RunSensors(const SensorsOptions& options);

class CommandLine;

void AddSensorsCommand(CommandLine& line);

}  // namespace litvis
