#pragma once
// The viewer's own program on a console nobody sees, for the subcommands
// that take values out: the catalogue as the program loads it, each entry's
// spectrum as the program's pass computes it while drawing its graph, and
// the graph screen itself at the pass's prompt.
//
// Order of calls: Load once; then Analyse and, when a picture is wanted,
// DrawGraph for any entries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli.h"
#include "app/program.h"
#include "catalog/catalog.h"
#include "graph/graph.h"
#include "machine/console.h"
#include "machine/drive.h"
#include "picture/png_image.h"

namespace litvis {

class OffscreenRun {
 public:
  explicit OffscreenRun(Drive& drive);
  ~OffscreenRun();

  // Reads the control file from the disk in the drive, then puts the data
  // disk in. Run-time errors propagate.
  void Load();
  const Catalog& GetCatalog() const { return program_->GetCatalog(); }
  std::int16_t EntryCount() const { return program_->EntryCount(); }

  // The spectrum of entry `number` (1..EntryCount). Run-time errors (a
  // missing file, "Division by zero" in the continuum) propagate; the run
  // stays usable for the next entry.
  const EntrySpectrum& Analyse(std::int16_t number);

  // The graph screen of the entry last analysed, with its prompt, composed
  // as --screenshots writes it.
  GrayImage DrawGraph(std::int16_t number);

 private:
  class SilentFrontend;
  class NoPrinter;

  std::unique_ptr<SilentFrontend> frontend_;
  std::unique_ptr<NoPrinter> printer_;
  std::unique_ptr<TextScreen> text_;
  std::unique_ptr<GraphicsPlane> graphics_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<EntrySpectrum> spectrum_;
};

// The values of the graph the program's last pass drew, copied.
EntrySpectrum ShownSpectrum(const Program& program);

// Drive B: as a subcommand's options name it, and the run off screen with
// the catalogue loaded from it.
struct LoadedRun {
  std::unique_ptr<Drive> drive;
  std::unique_ptr<OffscreenRun> run;  // reads from *drive
};

// Opens the drive and loads the catalogue, as every subcommand that reads
// the disks starts. On failure says why in one line headed by `command`
// ("litvis list") and returns nothing, with the exit status in `status`:
// kStatusUsage when a disk option names nothing, 1 when there are no disks
// or the catalogue cannot be read.
std::optional<LoadedRun> LoadForCommand(const DriveOptions& options, std::string_view command,
                                        int& status);

}  // namespace litvis
