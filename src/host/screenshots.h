#pragma once
// Screenshots: the screen as a picture, written into a folder at every wait.

#include <filesystem>
#include <functional>

#include "machine/console.h"

namespace litvis {

// For Console::SetWaitObserver: writes the screen at every wait to
// dir/screen-NNN.png (NNN in at least three digits), numbered on after the
// highest screen-NNN.png already in the folder. Nothing is ever replaced or
// written through a link: a taken name is passed over. A folder that is
// missing or refuses the file is "Device I/O error".
std::function<void(const ScreenView&)> MakeScreenshotObserver(std::filesystem::path dir);

}  // namespace litvis
