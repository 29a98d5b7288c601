// Keyboard replies over arbitrary bytes: the line input takes or refuses
// every reply ("Redo from start", "Overflow") and never crashes, whatever
// is typed, including bytes that are no Shift-JIS at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/run_time_error.h"

namespace {

// Types the fuzz input as lines, one a wait, one byte a character.
class FuzzKeyboard : public litvis::Frontend {
 public:
  explicit FuzzKeyboard(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool ReadLine(const litvis::ScreenView&, litvis::LineEditor& editor) override {
    if (next_ >= lines_.size()) return false;
    const std::string& line = lines_[next_++];
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\b') {
        editor.Backspace();
      } else {
        editor.Insert(std::string_view(line).substr(i, 1));
      }
    }
    return true;
  }
  bool WaitKey(const litvis::ScreenView&) override { return next_++ < lines_.size(); }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  FuzzKeyboard keyboard(lines);
  litvis::TextScreen text;
  litvis::GraphicsPlane graphics;
  litvis::Console console(text, graphics, keyboard);
  try {
    for (;;) {
      const std::int16_t number = console.InputNumber("N");
      (void)number;
      console.InputItem("T", litvis::QuestionMark::kAdded);
      console.InputLine("L");
    }
  } catch (const litvis::InputClosed&) {
  }
  return 0;
}
