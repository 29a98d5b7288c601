#include "app/offscreen_run.h"

#include "picture/screen_image.h"
#include "text/message_line.h"

namespace litvis {

// Answers every wait with an empty line and shows nothing.
class OffscreenRun::SilentFrontend : public Frontend {
 public:
  bool ReadLine(const ScreenView& /*view*/, LineEditor& /*editor*/) override { return true; }
  bool WaitKey(const ScreenView& /*view*/) override { return true; }
};

// The empty answers never ask for a hardcopy; should one be asked for, it
// goes nowhere.
class OffscreenRun::NoPrinter : public Printer {
 public:
  void Send(std::span<const std::uint8_t> /*block*/) override {}
};

OffscreenRun::OffscreenRun(Drive& drive)
    : frontend_(std::make_unique<SilentFrontend>()),
      printer_(std::make_unique<NoPrinter>()),
      text_(std::make_unique<TextScreen>()),
      graphics_(std::make_unique<GraphicsPlane>()),
      console_(std::make_unique<Console>(*text_, *graphics_, *frontend_)),
      program_(std::make_unique<Program>(*console_, drive, *printer_)),
      spectrum_(std::make_unique<EntrySpectrum>()) {}

OffscreenRun::~OffscreenRun() = default;

void OffscreenRun::Load() { program_->Load(); }

const EntrySpectrum& OffscreenRun::Analyse(std::int16_t number) {
  EntrySpectrum& s = *spectrum_;
  // Each entry starts from arrays as a fresh run has them, so what a short
  // spectrum leaves unwritten never depends on the entry exported before.
  s = EntrySpectrum();
  program_->ClearSpectrum();
  program_->BeginPass();
  program_->ReadEntrySpectrum(number);
  program_->DrawEntryGraph(number);
  s = ShownSpectrum(*program_);
  return s;
}

EntrySpectrum ShownSpectrum(const Program& program) {
  return {program.Origin(), AnalysedSpectrum(program.Analysis())};
}

GrayImage OffscreenRun::DrawGraph(std::int16_t number) {
  // The graph Analyse drew, as the screen shows it at the pass's prompt.
  GrayImage picture;
  console_->SetWaitObserver([&picture](const ScreenView& view) { picture = ComposeScreen(view); });
  program_->AskAtGraph(number);
  console_->SetWaitObserver(nullptr);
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
