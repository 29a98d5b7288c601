#include "machine/console.h"

#include <optional>

#include "machine/number_syntax.h"
#include "machine/run_time_error.h"
#include "machine/sjis.h"

namespace litvis {

namespace {

constexpr std::string_view kRedo = "Redo from start";

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The reply as one text item, or nothing when it is not exactly one: a
// comma outside quotes means a second item.
std::optional<std::string> ParseTextItem(std::string_view reply) {
  std::size_t i = SkipBlanks(reply, 0);
  if (i < reply.size() && reply[i] == '"') {
    const std::size_t close = reply.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(reply.substr(i + 1));
    std::string item(reply.substr(i + 1, close - i - 1));
    if (SkipBlanks(reply, close + 1) != reply.size()) return std::nullopt;
    return item;
  }
  const std::string_view rest = reply.substr(i);
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(TrimTrailingBlanks(rest));
}

}  // namespace

LineEditor::LineEditor(TextScreen& text)
    : screen_(text),
      startRow_(text.Row()),
      startColumn_(text.Column()),
      startScrolls_(text.ScrollCount()) {}

void LineEditor::Insert(std::string_view character) {
  if (character.empty()) return;
  text_ += character;
  lengths_.push_back(static_cast<char>(character.size()));
  // The cursor stands after the reply: a new character is simply written
  // there, so a long reply costs no more per key than a short one.
  screen_.Write(character);
}

void LineEditor::Backspace() {
  if (lengths_.empty()) return;
  const std::size_t oldLength = text_.size();
  text_.resize(text_.size() - static_cast<unsigned char>(lengths_.back()));
  lengths_.pop_back();
  Redraw(oldLength);
}

// Writes the reply from where it began, blanking what a longer earlier
// version left behind, and leaves the cursor after the reply.
void LineEditor::Redraw(std::size_t oldLength) {
  int row = startRow_ - static_cast<int>(screen_.ScrollCount() - startScrolls_);
  int column = startColumn_;
  if (row < 1) {
    // The start has scrolled off the top: go on from the top-left.
    row = 1;
    column = 1;
  }
  screen_.RestoreCursor(row, column);
  // Character by character, as they were typed, so the echo wraps the same.
  std::size_t at = 0;
  for (char length : lengths_) {
    const auto n = static_cast<unsigned char>(length);
    screen_.Write(std::string_view(text_).substr(at, n));
    at += n;
  }
  int endRow = screen_.Row();
  const int endColumn = screen_.Column();
  const long scrollsBefore = screen_.ScrollCount();
  if (oldLength > text_.size()) screen_.Write(std::string(oldLength - text_.size(), ' '));
  endRow -= static_cast<int>(screen_.ScrollCount() - scrollsBefore);
  screen_.RestoreCursor(endRow < 1 ? 1 : endRow, endColumn);
}

Console::Console(TextScreen& text, GraphicsPlane& graphics, Frontend& frontend)
    : text_(text), graphics_(graphics), frontend_(frontend) {}

void Console::SetScreenMode(ScreenMode mode) {
  mode_ = mode;
  text_.ClearRows(1, TextScreen::kRows - 1);
  text_.Locate(1, 1);
  graphics_.CancelViewPort();
}

void Console::ClearScreen() {
  if (graphics_.ViewPortActive()) {
    graphics_.Clear();
  } else {
    text_.Clear();
    graphics_.Clear();
  }
  text_.Locate(1, 1);
}

void Console::PrintInteger(std::int16_t value) { Print(FormatInteger(value)); }

void Console::BeginWait() {
  ++waits_;
  if (observer_) observer_(View());
}

std::string Console::ReadReply(std::string_view prompt, QuestionMark mark) {
  Print(prompt);
  if (mark == QuestionMark::kAdded) Print("? ");
  LineEditor editor(text_);
  BeginWait();
  if (!frontend_.ReadLine(View(), editor)) throw InputClosed{};
  // Enter ends the line: the cursor goes to the start of the next row.
  NewLine();
  return editor.Text();
}

std::string Console::InputItem(std::string_view prompt, QuestionMark mark) {
  for (;;) {
    const std::string reply = ReadReply(prompt, mark);
    if (std::optional<std::string> item = ParseTextItem(reply)) return *item;
    Print(kRedo);
    NewLine();
  }
}

std::int16_t Console::InputNumber(std::string_view prompt) {
  for (;;) {
    const std::string reply = ReadReply(prompt, QuestionMark::kOmitted);
    const std::string_view text = TrimTrailingBlanks(reply);
    if (SkipBlanks(text, 0) == text.size()) return 0;
    try {
      if (text.find(',') == std::string_view::npos) {
        const ScannedNumber number = ScanNumber(text, "keyboard");
        if (number.length == text.size()) return ToInteger(number, "keyboard");
      }
    } catch (const RunTimeError& error) {
      if (error.Kind() == ErrorKind::kOverflow) {
        Print(error.Message());
        NewLine();
      } else if (error.Kind() != ErrorKind::kTypeMismatch) {
        throw;
      }
    }
    Print(kRedo);
    NewLine();
  }
}

std::string Console::InputLine(std::string_view prompt) {
  return ReadReply(prompt, QuestionMark::kOmitted);
}

void Console::WaitKey() {
  BeginWait();
  if (!frontend_.WaitKey(View())) throw InputClosed{};
}

}  // namespace litvis
