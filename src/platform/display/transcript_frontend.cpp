/*
 * Carries the screen dialogue over a pair of text streams: each wait prints the whole screen as
 * UTF-8 text, then blocks for one line of input. ReadLine converts that line to Shift-JIS and
 * feeds it to the editor, while WaitKey drops it; both return false once no more input can be
 * read. The streams are held by reference and must outlive the front end.
 */
#include "platform/display/transcript_frontend.h"

#include <istream>
#include <ostream>
#include <string>

#include "platform/sjis.h"

namespace litvis {

namespace {

class TranscriptFrontend : public Frontend {
 public:
  TranscriptFrontend(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    std::string line;
    if (!Present(view, line)) return false;
    const std::string sjis = Utf8ToSjis(line);
    // One character at a time, as typed: a double-byte character whole.
    for (std::size_t i = 0; i < sjis.size();) {
      // A lead byte that ends the string has no partner and goes in alone as one byte.
      const std::size_t n =
          IsSjisLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
      editor.Insert(std::string_view(sjis).substr(i, n));
      i += n;
    }
    return true;
  }

  bool WaitKey(const ScreenView& view) override {
    std::string line;
    return Present(view, line);
  }

 private:
  bool Present(const ScreenView& view, std::string& line) {
    out_ << TranscriptScreen(view);
    out_.flush();
    if (!std::getline(in_, line)) return false;
    // Input with CRLF line ends keeps its carriage return after getline; it would otherwise be
    // typed into the editor.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  std::istream& in_;
  std::ostream& out_;
};

}  // namespace

std::string TranscriptScreen(const ScreenView& view) {
  std::string text = "--- screen " + std::to_string(view.waitNumber) + " " +
                     (view.mode == ScreenMode::kGraph ? "graph" : "text") + " cursor " +
                     std::to_string(view.text.Row()) + "," + std::to_string(view.text.Column()) +
                     " ---\n";
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    std::string line = RowToUtf8(view.text.RowBytes(row));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

std::unique_ptr<Frontend> MakeTranscriptFrontend(std::istream& in, std::ostream& out) {
  return std::make_unique<TranscriptFrontend>(in, out);
}

}  // namespace litvis
