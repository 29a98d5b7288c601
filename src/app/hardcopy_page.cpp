/*
 * Chooses what a page-drawing printer puts on the page of a hardcopy, as a hook to run before it.
 * The screen choice composes text and graphics, copies the lit dots to a plane and captures the
 * bytes that plane prints as; the figure choice draws the entry's spectrum as a PDF. Either result
 * is handed to the printer.
 */
#include "app/hardcopy_page.h"

#include <memory>

#include "app/offscreen_run.h"
#include "export/figure.h"
#include "hardcopy/hardcopy.h"
#include "picture/screen_image.h"

namespace litvis {

namespace {

// Keeps the bytes a hardcopy sends.
class StreamCapture : public Printer {
 public:
  void Send(std::span<const std::uint8_t> block) override {
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> ScreenPageStream(const ScreenView& view) {
  const GrayImage screen = ComposeScreen(view);
  auto plane = std::make_unique<GraphicsPlane>();
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      // Every shade but black becomes a lit dot, since SetDot takes no shade.
      if (screen.At(x, y) != GrayImage::kBlack) plane->SetDot(x, y);
    }
  }
  StreamCapture capture;
  PrintHardcopy(*plane, capture);
  return std::move(capture.bytes);
}

Program::HardcopyHook MakeHardcopyPage(HardcopyPage page, const Console& console,
                                       Printer& printer) {
  switch (page) {
    case HardcopyPage::kPlane:
      return nullptr;
    case HardcopyPage::kScreen:
      // Console and printer are held by reference and must outlive the hook; the view is taken
      // when it runs.
      return [&console, &printer](const Program&, std::int16_t) {
        printer.SetPageStream(ScreenPageStream(console.View()));
      };
    case HardcopyPage::kFigure:
      return [&printer](const Program& program, std::int16_t entry) {
        const NumberedEntry numbered{
            entry, &program.GetCatalog().entries[static_cast<std::size_t>(entry)]};
        const std::string pdf = DrawFigure(numbered, ShownSpectrum(program), FigureFormat::kPdf);
        printer.SetJobDocument(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
      };
  }
  return nullptr;
}

}  // namespace litvis
