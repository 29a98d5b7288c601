#pragma once
// Images of the bundled sample disks, made from the folders by mtools and
// the fixtures' wrapping script when a test first asks, so that they always
// hold what the folders hold. Removed when the test program ends.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace litvis::test {

// The folder holding control.hdm, data.img, data.fdi and bundled.d88; empty
// when the tools to make them (mtools, python3) are missing.
inline std::filesystem::path BundledImages() {
  namespace fs = std::filesystem;
  struct Made {
    fs::path folder;
    Made() {
      const fs::path out =
          fs::temp_directory_path() / ("litvis-bundled-images-" + std::to_string(getpid()));
      const fs::path script = fs::path(LITVIS_TEST_FIXTURES) / "images" / "make-bundled-images.sh";
      const std::string command =
          "bash '" + script.string() + "' '" + out.string() + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0)
        folder = out;
      else {
        std::error_code ec;
        fs::remove_all(out, ec);
      }
    }
    ~Made() {
      std::error_code ec;
      if (!folder.empty()) fs::remove_all(folder, ec);
    }
  };
  static const Made made;
  return made.folder;
}

}  // namespace litvis::test
