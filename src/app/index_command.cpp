/*
 * Checks a request for an index, has the database written, and reports the outcome in message
 * lines and the exit status. RunIndex makes its own checks on paths, output and sensors first, so
 * a usage error ends the run before WriteIndex is called. WriteIndex then fills a summary, which
 * the closing messages and the status are read from. AddIndexCommand binds the command line to one
 * shared options object that its callback hands to RunIndex.
 */
#include "app/index_command.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "app/cli.h"
#include "app/command_line.h"
#include "app/match_command.h"
#include "app/sensor_index.h"
#include "app/sensor_option.h"
#include "library/index.h"
#include "loader/shared_library.h"
#include "text/counted.h"
#include "text/message_line.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

// One line for each refused spectrum. The reference goes in front only where the reason does not
// already contain it, so a reason that names its file does not name it twice.
void SayRefusals(const std::string& head, const IndexSummary& summary) {
  for (const Refusal& refusal : summary.folder.refused) {
    const bool named = refusal.why.find(refusal.reference) != std::string::npos;
    SayLine(head + (named ? "" : refusal.reference + ": ") + refusal.why + "; left out");
  }
}

}  // namespace

int RunIndex(const IndexOptions& options) {
  const std::string head = "litvis index: ";
  for (const std::string& path : options.paths) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is taken as the folder. The first path
    // that fails ends the run, and later ones are not looked at.
    if (::stat(path.c_str(), &info) != 0) {
      SayLine(head + path + ": " + std::strerror(errno));
      return kStatusUsage;
    }
    // Only a regular file is tested for being a database; a folder goes straight on.
    if (S_ISREG(info.st_mode) && IsSqliteFile(path)) {
      SayLine(head + path + ": an index already; name the folders it was made of");
      return kStatusUsage;
    }
  }
  const Overwrite overwrite = options.replace ? Overwrite::kReplace : Overwrite::kRefuse;
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link at the output counts as existing.
  // With the error code a failed lookup does not throw: it reads as not existing, and WriteIndex
  // still receives kRefuse.
  if (!options.replace && fs::exists(fs::symlink_status(options.out, error))) {
    SayLine(head + options.out.string() + " exists already; use --replace to overwrite it");
    return kStatusUsage;
  }
  std::vector<Sensor> sensors;
  // Resolved before the library is written, so a bad sensor name costs no long run. Only
  // UsageError becomes status 2 here; other exceptions pass to the caller.
  try {
    for (const std::string& name : options.sensors) sensors.push_back(SensorFromOption(name));
  } catch (const UsageError& error) {
    SayLine(head + error.what());
    return kStatusUsage;
  }
  // Declared outside the try block so that the handler can still read what was recorded before the
  // failure.
  IndexSummary summary;
  try {
    std::vector<IndexAddition> additions;
    if (!options.noCalibration) additions.push_back(MatchCalibrationTable());
    // The second argument asks for the calibration at the sensors' bands, so --no-calibration
    // drops that one along with the table above. The sensors are moved from here and must not be
    // read afterwards.
    if (!sensors.empty()) additions.push_back(SensorValuesTable(std::move(sensors), !options.noCalibration));
    WriteIndex(options.paths, options.out, overwrite, summary, additions);
  } catch (const std::exception& failure) {
    // The spectra refused before it failed say why there was nothing to write.
    SayRefusals(head, summary);
    SayLine(head + failure.what());
    return 1;
  }
  SayRefusals(head, summary);
  std::string line = head + Counted(static_cast<std::size_t>(summary.entries), "spectrum", "spectra") +
                     " written to " + options.out.string();
  if (!summary.folder.refused.empty()) {
    line += ", " + Counted(summary.folder.refused.size(), "spectrum", "spectra") + " left out";
  }
  for (const std::string& passed : summary.passedOverLines) line += "; " + passed;
  // The bare count is the fallback: when passedOverLines has its own wording, the total is not
  // added.
  if (summary.passedOverLines.empty() && summary.folder.passedOver > 0) {
    line += "; passed over " +
            Counted(static_cast<std::size_t>(summary.folder.passedOver), "file", "files") +
            " of no spectrum";
  }
  SayLine(line);
  return summary.folder.refused.empty() ? 0 : 1;
}

void AddIndexCommand(CommandLine& line) {
  // Shared, because the callback runs after this function has returned and the options added below
  // write into the same object while the command line is parsed.
  auto options = std::make_shared<IndexOptions>();
  CLI::App& index = line.Add(
      {.name = "index",
       .summary = "a library as one SQLite index",
       .synopsis = "litvis index PATH... --out FILE",
       .usage = {"litvis index [options] PATH... --out FILE"},
       .description =
           "Reads every spectrum under each PATH (a folder of spectra, or an ENVI spectral\n"
           "library) with its record, and writes them as one SQLite database: the records\n"
           "(a column per key), a full-text index of their text, and each spectrum at its\n"
           "own channels, and match's confidence calibration fitted on the library by\n"
           "leave-one-out. --library FILE reads it back on list, export, match and serve.\n"
           "The file appears whole or not at all.",
       .footer = "A spectrum that cannot be read is named on standard error and left out; the\n"
                 "others are indexed and the status is 1. The schema: docs/index-schema.md."},
      [options] {
        // RunIndex does not test for an empty path list or output name itself, so both must be
        // caught before it is called.
        if (options->paths.empty()) throw UsageError("name a folder or file to index");
        if (options->out.empty()) throw UsageError("index needs --out FILE, the database to write");
        return RunIndex(*options);
      });
  index.add_option("--out", options->out, "the index to write")->option_text("FILE");
  index.add_flag("--replace", options->replace, "overwrite an index that exists already");
  index.add_flag("--no-calibration", options->noCalibration,
                 "leave out match's confidence calibrations, also those\n"
                 "at --sensor bands (then fitted by each match over the\n"
                 "index)");
  index.add_option("--sensor", options->sensors,
                   "also the library at this sensor's bands (a built-in\n"
                   "name or a sensor file; repeatable) and match's\n"
                   "confidence calibration there, for match --sensor")
      ->option_text("NAME|FILE")
      ->allow_extra_args(false);  // one value each time, never the PATHs after it
  index.add_option("PATH", options->paths, "folders or files of spectra");
}

}  // namespace litvis
