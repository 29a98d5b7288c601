#pragma once
// The title banner shown while the catalogue loads.

#include "machine/console.h"

namespace litvis {

void ShowBanner(Console& console);

}  // namespace litvis
