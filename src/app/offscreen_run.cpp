#include "app/offscreen_run.h"

#include "app/load_catalog.h"
#include "picture/screen_image.h"

namespace litvis {

// Answers every wait with an empty line and shows nothing.
class OffscreenRun::SilentFrontend : public Frontend {
 public:
  bool ReadLine(const ScreenView& /*view*/, LineEditor& /*editor*/) override { return true; }
  bool WaitKey(const ScreenView& /*view*/) override { return true; }
};

OffscreenRun::OffscreenRun(Drive& drive)
    : drive_(drive),
      frontend_(std::make_unique<SilentFrontend>()),
      text_(std::make_unique<TextScreen>()),
      graphics_(std::make_unique<GraphicsPlane>()),
      console_(std::make_unique<Console>(*text_, *graphics_, *frontend_)),
      catalog_(std::make_unique<Catalog>()),
      wavelengthTable_(std::make_unique<WavelengthTable>()),
      spectrum_(std::make_unique<SpectrumValues>()) {}

OffscreenRun::~OffscreenRun() = default;

void OffscreenRun::Load() {
  std::int16_t currentEntry = 0;
  LoadCatalog(*console_, drive_, *catalog_, "b:litvis.cnt", kCatalogCapacity, currentEntry,
              entryCount_);
  drive_.SwapToDataDisk();
}

const SpectrumValues& OffscreenRun::Analyse(std::int16_t number) {
  SpectrumValues& s = *spectrum_;
  // Each entry starts from arrays as a fresh run has them, so what a short
  // spectrum leaves unwritten never depends on the entry exported before.
  s = SpectrumValues();
  const CatalogEntry& entry = catalog_->entries[static_cast<std::size_t>(number)];
  const std::string measurementId = entry.lab.measurementId;
  const std::string dataDrive = "b:";
  const std::string extension = ".ref";
  s.spectrumFile = dataDrive + measurementId + extension;
  ReadSpectrum(drive_, dataDrive, extension, *wavelengthTable_, measurementId, s.wavelength,
               s.reflectance, s.pointCount, 0.5f, 2.6f, s.label, s.comment);
  s.wavelengthFile = wavelengthTable_->name;
  FindMaximum(s.reflectance, s.pointCount, s.maxReflectance);
  ChooseVerticalScale(s.maxReflectance, s.verticalScale);
  ComputeContinuum(s.wavelength, s.reflectance, s.hull, s.continuumRemoved, s.pointCount);
  DetectAbsorptions(s.hull, s.continuumRemoved, s.reflectance, s.pointCount, s.absorptionIndex,
                    s.absorptionCount);
  return s;
}

GrayImage OffscreenRun::DrawGraph(std::int16_t number) {
  const SpectrumValues& s = *spectrum_;
  const CatalogEntry& entry = catalog_->entries[static_cast<std::size_t>(number)];
  Console& console = *console_;
  // The main loop's drawing steps in its order; the values they draw were
  // computed by Analyse with the same routines.
  console.SetScreenMode(ScreenMode::kText);
  SetUpGraphScreen(console, layout_);
  DrawGraphFrame(console, layout_, entry.lab.measurementId, entry.sample.sampleId.Str(), s.comment,
                 s.verticalScale);
  DrawCurve(console.Graphics(), s.wavelength, s.reflectance, s.pointCount, s.verticalScale);
  DrawCurve(console.Graphics(), s.wavelength, s.hull, s.pointCount, s.verticalScale);
  DrawAbsorptionTable(console, layout_, s.continuumRemoved, s.wavelength, s.absorptionIndex,
                      s.absorptionCount);
  console.Locate(24, 1);
  GrayImage picture;
  console.SetWaitObserver([&picture](const ScreenView& view) { picture = ComposeScreen(view); });
  static_cast<void>(console.InputItem(" *** Hit enter key to continue or P to hardcopy print *** ",
                                      QuestionMark::kAdded));
  console.SetWaitObserver(nullptr);
  return picture;
}

std::optional<LoadedRun> LoadForCommand(const DriveOptions& options, std::string_view command,
                                        int& status) {
  const std::string head = std::string(command) + ": ";
  std::string why;
  if (!CheckDiskPaths(options, why)) {
    SayLine(head + why);
    status = kStatusUsage;
    return std::nullopt;
  }
  LoadedRun loaded;
  loaded.drive = OpenDrive(options, why);
  if (!loaded.drive) {
    SayLine(head + why);
    status = 1;
    return std::nullopt;
  }
  loaded.run = std::make_unique<OffscreenRun>(*loaded.drive);
  try {
    loaded.run->Load();
  } catch (const RunTimeError& error) {
    SayLine(head + ErrorLine(error));
    status = 1;
    return std::nullopt;
  }
  return loaded;
}

}  // namespace litvis
