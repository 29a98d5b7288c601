/*
 * Puts the disk-building command on the command line and checks that its options go together
 * before any work starts. The parser fills one shared set of options; the callback then tests the
 * combination and hands the set to RunMakeDisk, whose result it returns. The catalogue table is
 * either given or made automatically, and some options are accepted in just one of these two ways.
 */
#include "app/make_disk_command.h"

#include <memory>

#include "app/command_line.h"
#include "diskmaker/fat_image_writer.h"
#include "diskmaker/make_disk.h"

namespace litvis {

namespace {

// Runs after parsing, because these rules span several options. The first broken rule throws, so
// one call reports one mistake and the order decides which: with neither --auto nor --catalog, the
// missing catalogue is named even if --split was given too.
void CheckMakeDiskOptions(const MakeDiskOptions& options) {
  if (options.automatic && !options.catalog.empty())
    throw UsageError("--auto and --catalog exclude each other");
  if (!options.automatic && options.catalog.empty()) throw UsageError("--catalog is missing");
  // If both options are given without --auto, the message names --split.
  if (!options.automatic && (options.split || !options.writeCatalog.empty()))
    throw UsageError(std::string(options.split ? "--split" : "--write-catalog") + " needs --auto");
  // An empty path counts as missing, here and for the two disks.
  if (options.library.empty()) throw UsageError("--library is missing");
  if (options.controlDisk.empty()) throw UsageError("--control-disk is missing");
  if (options.dataDisk.empty()) throw UsageError("--data-disk is missing");
  // Checked even when both disks are plain folders, so a misspelt name is refused there as well.
  if (!GeometryNamed(options.geometry))
    throw UsageError("unknown --geometry " + options.geometry +
                     "; use 2hd, 1.44m, 1.2m, 720k or 640k");
}

}  // namespace

void AddMakeDiskCommand(CommandLine& line) {
  // The options below are bound by reference and filled after this function returns; the callback
  // shares ownership, which keeps them alive.
  auto options = std::make_shared<MakeDiskOptions>();
  CLI::App& app = line.Add(
      {.name = "make-disk",
       .summary = "build disks from a spectral library",
       .synopsis = {},
       .usage = {"litvis make-disk --catalog TABLE.csv --library DIR --control-disk DIR",
                 "                 --data-disk DIR [--replace]",
                 "litvis make-disk --auto --library DIR --control-disk DIR --data-disk DIR",
                 "                 [--write-catalog FILE] [--split] [--replace]"},
       .description = MakeDiskDescription(),
       .footer = MakeDiskFooter()},
      [options] {
        // No option is marked as required for the parser, so this call is what refuses an
        // incomplete command.
        CheckMakeDiskOptions(*options);
        return RunMakeDisk(*options);
      });
  app.add_option("--catalog", options->catalog,
                 "the catalogue table: CSV (RFC 4180), UTF-8, a\n"
                 "header row")
      ->option_text("FILE");
  app.add_option("--library", options->library,
                 "the folder the table's spectrum.file paths start\n"
                 "from; nothing outside it is read")
      ->option_text("DIR");
  app.add_option("--control-disk", options->controlDisk,
                 "the control disk folder to make (may equal\n"
                 "--data-disk); a path ending .hdm, .img, .ima, .xdf,\n"
                 ".dup, .tfd, .flp (raw), .fdi or .d88 (.d98, .88d)\n"
                 "makes a floppy-disk image; one .d88 for both holds\n"
                 "the two disks")
      ->option_text("DIR");
  app.add_option("--data-disk", options->dataDisk, "the data disk folder or image to make")
      ->option_text("DIR");
  app.add_option("--geometry", options->geometry,
                 "the floppy of an image: 2hd (1.25 MB, 1024-byte\n"
                 "sectors; the default), 1.44m, 1.2m, 720k or 640k")
      ->option_text("NAME");
  app.add_flag("--replace", options->replace, "replace disk folders that exist already");
  app.add_flag("--auto", options->automatic,
               "one entry per spectrum found under --library (no\n--catalog)");
  app.add_option("--write-catalog", options->writeCatalog,
                 "with --auto: write the table it made, to edit and\n"
                 "give back with --catalog")
      ->option_text("FILE");
  app.add_option("--wavelength-unit", options->wavelengthUnit,
                 "for tables whose header names no units")
      ->option_text("um|nm")
      ->transform(OneOf("wavelength unit", {"um", "nm"}));
  app.add_option("--reflectance-unit", options->reflectanceUnit,
                 "for tables whose header names no units")
      ->option_text("percent|fraction")
      ->transform(OneOf("reflectance unit", {"percent", "fraction"}));
  app.add_flag("--split", options->split,
               "with --auto: more than 120 spectra make disk pairs\nDIR-1, DIR-2, ...");
}

}  // namespace litvis
