#pragma once
// The main program: start-up values and tables, loading the catalogue, the
// disk swap and the main loop of selection, record pages, spectrum, graph
// and hardcopy. It owns every value that lasts for the whole run.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "catalog/catalog.h"
#include "graph/graph.h"
#include "machine/console.h"
#include "machine/drive.h"
#include "machine/printer.h"
#include "machine/run_time_error.h"
#include "pages/record_pages.h"
#include "spectrum/spectrum.h"

namespace litvis {

class Program {
 public:
  Program(Console& console, Drive& drive, Printer& printer);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // From loading to the user's -1. Run-time errors propagate to the caller.
  void Run();

  // The steps Run takes, for a run off screen that takes values out
  // (OffscreenRun): start-up, loading and the disk swap; then, for each
  // entry, the pass's text mode, its spectrum and its graph, and the prompt
  // at the graph.
  void Load();
  void BeginPass();
  void ReadEntrySpectrum(std::int16_t entry);
  void DrawEntryGraph(std::int16_t entry);
  void AskAtGraph(std::int16_t entry);

  const Catalog& GetCatalog() const { return catalog_; }
  std::int16_t EntryCount() const { return entryCount_; }

  // The spectrum of the pass, as the steps above left it: where it was
  // read from, and a view of the program's own arrays (whole, so every
  // slot reads as the graph's).
  const SpectrumOrigin& Origin() const { return origin_; }
  SpectrumView Analysis() const;

  // Called when the user asks for a hardcopy, before its bytes are sent,
  // with the entry whose graph is on the screen: a printer that draws pages
  // can be given another page to draw. Nothing of the screen or of the
  // bytes sent depends on it.
  using HardcopyHook = std::function<void(const Program& program, std::int16_t entry)>;
  void SetBeforeHardcopy(HardcopyHook hook) { beforeHardcopy_ = std::move(hook); }

  // The spectrum arrays and values as start-up leaves them, so that what a
  // short spectrum leaves unwritten is the same whichever entry came before.
  void ClearSpectrum();

 private:
  void StartUp();
  void MainLoop();

  Console& console_;
  Drive& drive_;
  Printer& printer_;

  std::int16_t catalogCapacity_ = 0;
  std::int16_t maxDetectedMinerals_ = 0;
  std::string controlFileName_;
  std::string dataDrive_;
  std::string spectrumExtension_;
  GraphLayout layout_;
  std::int16_t currentEntry_ = 0;
  std::int16_t entryCount_ = 0;
  std::string answer_;

  // Large tables live in one allocation: the machine's stack is no place
  // for a catalogue.
  struct Tables {
    Catalog catalog;
    WavelengthTable wavelengthTable;
    SpectrumArray wavelength{};
    SpectrumArray reflectance{};
    HullArray hull{};
    HullArray continuumRemoved{};
    AbsorptionList absorptionIndex{};
  };
  std::unique_ptr<Tables> tables_;
  Catalog& catalog_;

  SpectrumOrigin origin_;  // the file ReadSpectrum opened, its table and trailer
  std::int16_t pointCount_ = 0;
  float maxReflectance_ = 0;
  std::int16_t verticalScale_ = 0;
  std::int16_t absorptionCount_ = 0;
  PagePosition pagePosition_;
  HardcopyHook beforeHardcopy_;
  bool graphShown_ = false;  // the arrays hold the graph on the screen now
};

// The platform's error report on the two bottom rows of the screen.
void ShowErrorReport(Console& console, const RunTimeError& error);

// Runs the program to its end on the console, `beforeHardcopy` (if any)
// called before each hardcopy. 0 at the user's end (or when the keyboard
// closes); 1 after a run-time error, which is reported on the
// screen with its wait for a key and returned as one line in `report`.
int RunProgram(Console& console, Drive& drive, Printer& printer,
               Program::HardcopyHook beforeHardcopy, std::string& report);

}  // namespace litvis
