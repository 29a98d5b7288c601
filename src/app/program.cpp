/*
 * Drives one session: load the catalogue, ask for the disk change, then repeat choice, record
 * pages, spectrum, graph and prompt until the user quits. The steps pass data through the members
 * and one block of tables rather than through return values, so ReadEntrySpectrum must run before
 * DrawEntryGraph for the same entry, and Load before both. A flag marks when those arrays match
 * the screen, and the console's pointer readout depends on it. Run-time errors pass through the
 * steps to RunProgram, which turns them into a screen report and a status.
 */
#include "app/program.h"

#include <memory>

#include "app/graph_readout.h"
#include "app/load_catalog.h"
#include "app/select_sample.h"
#include "hardcopy/hardcopy.h"

namespace litvis {

// catalog_ refers into *tables_, so tables_ must stay declared ahead of it in the class: members
// are initialised in order of declaration. The readout source captures this, which ties its use to
// the object's life.
Program::Program(Console& console, Drive& drive, Printer& printer)
    : console_(console),
      drive_(drive),
      printer_(printer),
      tables_(std::make_unique<Tables>()),
      catalog_(tables_->catalog) {
  // A front end that can point asks what lies under the pointer; only the
  // graph on the screen now has an answer.
  console_.SetReadoutSource([this](float x, float y) -> std::string {
    if (!graphShown_) return {};
    return GraphReadout(Analysis(), x, y);
  });
}

// Left in place, the source would call into a destroyed object when the console next asked for a
// readout.
Program::~Program() { console_.SetReadoutSource(nullptr); }

void Program::StartUp() {
  catalogCapacity_ = kCatalogCapacity;
  maxDetectedMinerals_ = kMaxDetectedMinerals;
  controlFileName_ = "b:litvis.cnt";
  dataDrive_ = "b:";
  spectrumExtension_ = ".ref";
  layout_ = {639, 399, 3, 1, 30, 20};
  // The tables were made zero and empty with the program object.
}

void Program::Run() {
  Load();
  MainLoop();
}

// StartUp comes first because LoadCatalog is given the file name and capacity it sets. The answer
// to the prompt is not looked at; the question just holds the program until the disks are changed.
void Program::Load() {
  StartUp();
  LoadCatalog(console_, drive_, catalog_, controlFileName_, catalogCapacity_, currentEntry_,
              entryCount_);
  answer_ = console_.InputItem("Remove Control Disk and insert Data Disk to drive B:",
                               QuestionMark::kOmitted);
  drive_.SwapToDataDisk();
}

void Program::MainLoop() {
  for (;;) {
    BeginPass();
    SelectSample(console_, catalog_, entryCount_, currentEntry_);
    if (currentEntry_ <= 0) return;
    ShowRecordPages(console_, pagePosition_, catalog_, currentEntry_);
    ReadEntrySpectrum(currentEntry_);
    DrawEntryGraph(currentEntry_);
    AskAtGraph(currentEntry_);
  }
}

void Program::BeginPass() {
  // Lowered before the next ReadEntrySpectrum overwrites the arrays; otherwise a pointer over the
  // list or record pages would be answered from the last graph.
  graphShown_ = false;
  console_.SetScreenMode(ScreenMode::kText);
}

void Program::ReadEntrySpectrum(std::int16_t entry) {
  Tables& t = *tables_;
  // A copy: the catalogue stays exactly as loaded whatever the routines do.
  const std::string measurementId =
      catalog_.entries[static_cast<std::size_t>(entry)].lab.measurementId;
  // With measurement ID X1 this is b:X1.ref. It is set before the read, so it already names the
  // file if ReadSpectrum throws.
  origin_.file = dataDrive_ + measurementId + spectrumExtension_;
  ReadSpectrum(drive_, dataDrive_, spectrumExtension_, t.wavelengthTable, measurementId,
               t.wavelength, t.reflectance, pointCount_, 0.5f, 2.6f, origin_.label,
               origin_.comment);
  origin_.wavelengthFile = t.wavelengthTable.name;
  FindMaximum(t.reflectance, pointCount_, maxReflectance_);
  ChooseVerticalScale(maxReflectance_, verticalScale_);
}

void Program::DrawEntryGraph(std::int16_t entry) {
  Tables& t = *tables_;
  const CatalogEntry& shown = catalog_.entries[static_cast<std::size_t>(entry)];
  const std::string measurementId = shown.lab.measurementId;
  const std::string sampleId = shown.sample.sampleId.Str();
  SetUpGraphScreen(console_, layout_);
  DrawGraphFrame(console_, layout_, measurementId, sampleId, origin_.comment, verticalScale_);
  DrawCurve(console_.Graphics(), t.wavelength, t.reflectance, pointCount_, verticalScale_);
  // Fills hull and continuumRemoved, which the calls below read; the hull is drawn at the curve's
  // own scale so that the two lie on one graph.
  ComputeContinuum(t.wavelength, t.reflectance, t.hull, t.continuumRemoved, pointCount_);
  DrawCurve(console_.Graphics(), t.wavelength, t.hull, pointCount_, verticalScale_);
  DetectAbsorptions(t.hull, t.continuumRemoved, t.reflectance, pointCount_, t.absorptionIndex,
                    absorptionCount_);
  DrawAbsorptionTable(console_, layout_, t.continuumRemoved, t.wavelength, t.absorptionIndex,
                      absorptionCount_);
  graphShown_ = true;
}

void Program::AskAtGraph(std::int16_t entry) {
  console_.Locate(24, 1);
  answer_ = console_.InputItem(" *** Hit enter key to continue or P to hardcopy print *** ",
                               QuestionMark::kAdded);
  if (answer_ == "p" || answer_ == "P") {
    if (beforeHardcopy_) beforeHardcopy_(*this, entry);
    // A printer that titles its jobs names them after the entry.
    printer_.SetJobName(catalog_.entries[static_cast<std::size_t>(entry)].sample.sampleId.Str());
    PrintHardcopy(console_.Graphics(), printer_);
  }
}

SpectrumView Program::Analysis() const {
  const Tables& t = *tables_;
  return {t.wavelength,  t.reflectance,    t.hull,           t.continuumRemoved, t.absorptionIndex,
          pointCount_,   absorptionCount_, maxReflectance_, verticalScale_};
}

// The catalogue, the wavelength table and graphShown_ are left as they are; BeginPass is what
// lowers the flag.
void Program::ClearSpectrum() {
  Tables& t = *tables_;
  t.wavelength = {};
  t.reflectance = {};
  t.hull = {};
  t.continuumRemoved = {};
  t.absorptionIndex = {};
  origin_ = {};
  pointCount_ = 0;
  maxReflectance_ = 0;
  verticalScale_ = 0;
  absorptionCount_ = 0;
}

// The report takes the two bottom rows, so whatever the screen showed when
// the error arose stays readable above it.
void ShowErrorReport(Console& console, const RunTimeError& error) {
  TextScreen& text = console.Text();
  text.ClearRows(TextScreen::kRows - 1, TextScreen::kRows);
  text.Locate(TextScreen::kRows - 1, 1);
  console.Print(error.Message());
  if (!error.Where().empty()) {
    console.Print(" in ");
    console.Print(error.Where());
  }
  console.NewLine();
  console.Print("Hit any key to return to system");
}

int RunProgram(Console& console, Drive& drive, Printer& printer,
               Program::HardcopyHook beforeHardcopy, std::string& report) {
  try {
    // Declared inside the try, so an exception destroys the program, and with it the readout
    // source, before a handler touches the console.
    Program program(console, drive, printer);
    program.SetBeforeHardcopy(std::move(beforeHardcopy));
    program.Run();
  } catch (const InputClosed&) {
    return 0;
  } catch (const RunTimeError& error) {
    report = ErrorLine(error);
    ShowErrorReport(console, error);
    try {
      console.WaitKey();
    } catch (const InputClosed&) {
    } catch (const RunTimeError&) {
      // The report could not be shown either (its output is gone); the
      // first error is the one to name.
    }
    return 1;
  }
  return 0;
}

}  // namespace litvis
