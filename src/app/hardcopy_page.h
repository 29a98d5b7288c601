#pragma once
// What a printer that draws pages puts on the page of a hardcopy: the
// graphics plane the hardcopy's bytes carry (as the dot-matrix printer
// printed it), the whole screen with its text, or the export figure.

#include "app/program.h"
#include "machine/console.h"
#include "machine/printer.h"

namespace litvis {

enum class HardcopyPage { kPlane, kScreen, kFigure };

// The hook that gives `printer` the page chosen, for Program's
// SetBeforeHardcopy; nothing for the plane, which the bytes carry already.
Program::HardcopyHook MakeHardcopyPage(HardcopyPage page, const Console& console,
                                       Printer& printer);

// The hardcopy stream the printer would receive if the graphics plane held
// the screen as composed (a dot lit in the text or the graphics): the page
// of the whole screen, drawn the way the plane's page is.
std::vector<std::uint8_t> ScreenPageStream(const ScreenView& view);

}  // namespace litvis
