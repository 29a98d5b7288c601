#pragma once
// The console of the emulated machine: screen modes, clear screen, cursor,
// plain output and keyboard line input. It writes into the TextScreen and
// GraphicsPlane it is given, and hands every wait to the front end, which
// presents the screen and supplies the keys.
//
// Order of calls: a routine of the program writes with Locate, Print,
// PrintInteger and NewLine (or PrintUsing of print_format.h) and waits with
// one of the Input calls.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "machine/graphics_plane.h"
#include "machine/text_screen.h"

namespace litvis {

enum class ScreenMode { kText = 0, kGraph = 87 };

// What follows the last item of an output statement.
enum class PrintEnding { kNewLine, kContinue };

// Whether line input writes "? " after its prompt.
enum class QuestionMark { kAdded, kOmitted };

// What a front end shows: both layers, the mode, the cursor, and which wait
// of the run this is (counted from 1).
struct ScreenView {
  const TextScreen& text;
  const GraphicsPlane& graphics;
  ScreenMode mode;
  int waitNumber;
};

// Thrown when the keyboard has no more input (the transcript's input ended,
// the window was closed): the run ends as if the user had quit.
struct InputClosed {};

class LineEditor;

// What lies under a world position of the graph, as one line of text for a
// front end that can point (the window's title); empty where nothing is.
// Set by the program, which holds the values; the platform only asks.
using ReadoutSource = std::function<std::string(float worldX, float worldY)>;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Presents the screen, then reads one line, echoing every edit into the
  // text screen through `editor`. Returns false when input has closed.
  virtual bool ReadLine(const ScreenView& view, LineEditor& editor) = 0;
  // Presents the screen and waits for one key. False when input has closed.
  virtual bool WaitKey(const ScreenView& view) = 0;
  // Tells the person something outside the machine's screen (a hardcopy
  // written), in whatever place the front end has for it. Never touches a
  // screen cell.
  virtual void ShowNotice(const std::string& notice) { (void)notice; }
  // Where the values under the pointer come from; empty to stop asking.
  virtual void SetReadoutSource(ReadoutSource source) { (void)source; }
};

// The typed reply and its echo on the text screen, from where the prompt
// left the cursor. Front ends feed it Shift-JIS bytes, one character a call.
class LineEditor {
 public:
  explicit LineEditor(TextScreen& text);
  // Adds one character (one byte, or a lead and a trail byte).
  void Insert(std::string_view character);
  // Removes the last character, blanking its cells.
  void Backspace();
  const std::string& Text() const { return text_; }

 private:
  void Redraw(std::size_t oldLength);

  TextScreen& screen_;
  int startRow_;
  int startColumn_;
  long startScrolls_;
  std::string text_;
  std::string lengths_;  // bytes of each character, to take them back whole
};

class Console {
 public:
  Console(TextScreen& text, GraphicsPlane& graphics, Frontend& frontend);

  // Selects a mode: clears text rows 1 to 24, homes the cursor, cancels the
  // view port and the world window.
  void SetScreenMode(ScreenMode mode);
  ScreenMode Mode() const { return mode_; }
  // With a view port active only the graphics are cleared; otherwise text
  // and graphics. The cursor goes home either way.
  void ClearScreen();
  void Locate(int row, int column) { text_.Locate(row, column); }

  // Plain output: a string exactly, an integer with its sign position and a
  // trailing blank.
  void Print(std::string_view text) { text_.Write(text); }
  void PrintInteger(std::int16_t value);
  void NewLine() { text_.NewLine(); }
  void End(PrintEnding ending) {
    if (ending == PrintEnding::kNewLine) NewLine();
  }

  // One text item; a reply that is not one item is refused with
  // "Redo from start" and asked again.
  std::string InputItem(std::string_view prompt, QuestionMark mark);
  // One whole number, prompt unchanged: empty gives 0, fractions round to
  // even, "Overflow" then "Redo from start" outside -32768..32767.
  std::int16_t InputNumber(std::string_view prompt);
  // One whole line, prompt unchanged, nothing examined.
  std::string InputLine(std::string_view prompt);
  // One key, for the error report.
  void WaitKey();

  // Passed on to the front end: see Frontend.
  void ShowNotice(const std::string& notice) { frontend_.ShowNotice(notice); }
  void SetReadoutSource(ReadoutSource source) { frontend_.SetReadoutSource(std::move(source)); }

  TextScreen& Text() { return text_; }
  GraphicsPlane& Graphics() { return graphics_; }
  ScreenView View() const { return {text_, graphics_, mode_, waits_}; }
  // Called at every wait, after the screen is complete and before the front
  // end shows it (screenshots).
  void SetWaitObserver(std::function<void(const ScreenView&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  std::string ReadReply(std::string_view prompt, QuestionMark mark);
  void BeginWait();

  TextScreen& text_;
  GraphicsPlane& graphics_;
  Frontend& frontend_;
  ScreenMode mode_ = ScreenMode::kText;
  int waits_ = 0;
  std::function<void(const ScreenView&)> observer_;
};

// Plain integer text: sign position, digits, one blank.
std::string FormatInteger(std::int16_t value);

}  // namespace litvis
