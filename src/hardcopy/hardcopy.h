#pragma once
// The hardcopy: the first graphics plane sent to the printer as bit-image
// bands, the rightmost strip of the screen first.

#include "machine/graphics_plane.h"
#include "machine/printer.h"

namespace litvis {

void PrintHardcopy(const GraphicsPlane& graphics, Printer& printer);

}  // namespace litvis
