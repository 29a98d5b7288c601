#include "frontends/transcript_frontend.h"

#include <iostream>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "frontends/terminal_keys.h"
#include "machine/run_time_error.h"
#include "machine/sjis.h"
#include "text/message_line.h"

namespace litvis {

namespace {

// Bytes of one input line kept as the reply; the rest of a longer line is
// read and dropped, so that a line without end (binary input, a runaway
// generator) costs neither memory nor time without bound.
constexpr std::size_t kMaxReplyBytes = 4096;

class TranscriptFrontend : public Frontend {
 public:
  TranscriptFrontend(std::istream& in, std::ostream& out, std::ostream& notices)
      : in_(in), out_(out), notices_(notices) {}

  // At once and on its own stream, so that the screens on the output stay
  // exactly the machine's.
  void ShowNotice(const std::string& notice) override {
    WriteLine(notices_, "litvis: " + notice);
    notices_.flush();
  }

  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    std::string line;
    if (!Present(view, line)) return false;
    // One character at a time, as typed. The bytes are taken apart as the
    // terminal's keys are: a UTF-8 character whole, a byte that does not
    // decode on its own, and nothing but text reaches the reply.
    std::string_view rest(line);
    while (!rest.empty()) {
      // No terminal wrote these bytes: an Escape is a stray control byte,
      // not the start of a key sequence, and takes nothing after it along.
      if (rest.front() == '\x1b') {
        rest.remove_prefix(1);
        continue;
      }
      const TerminalKey key = ParseTerminalKey(rest, InputEnd::kComplete);
      if (key.kind == TerminalKey::Kind::kText) editor.Insert(key.sjis);
      rest.remove_prefix(key.consumed > 0 ? key.consumed : rest.size());
    }
    return true;
  }

  bool WaitKey(const ScreenView& view) override {
    std::string line;
    return Present(view, line);
  }

 private:
  bool Present(const ScreenView& view, std::string& line) {
    if (outputFailed_) return false;
    out_ << TranscriptScreen(view);
    out_.flush();
    if (!out_) {
      // Nobody can see the screens any more: the run ends with a report
      // (once; the report's own wait then ends like closed input).
      outputFailed_ = true;
      throw RunTimeError(ErrorKind::kDeviceIoError, "transcript output");
    }
    if (!ReadBoundedLine(line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // One line without its line feed; false at the end of input before any
  // byte of a line.
  bool ReadBoundedLine(std::string& line) {
    line.clear();
    std::streambuf* buffer = in_.rdbuf();
    if (buffer == nullptr || !in_.good()) return false;
    bool any = false;
    for (;;) {
      const int c = buffer->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        in_.setstate(std::ios::eofbit);
        return any;
      }
      any = true;
      if (c == '\n') return true;
      if (line.size() < kMaxReplyBytes) line.push_back(static_cast<char>(c));
    }
  }

  std::istream& in_;
  std::ostream& out_;
  std::ostream& notices_;
  bool outputFailed_ = false;
};

}  // namespace

std::string TranscriptScreen(const ScreenView& view) {
  std::string text = "--- screen " + std::to_string(view.waitNumber) + " " +
                     (view.mode == ScreenMode::kGraph ? "graph" : "text") + " cursor " +
                     std::to_string(view.text.Row()) + "," + std::to_string(view.text.Column()) +
                     " ---\n";
  text.reserve(text.size() + TextScreen::kRows * (TextScreen::kColumns + 1));
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    // A blank is never the second byte of a pair, so the blanks at the end
    // of the cells are the blanks at the end of the decoded line: only what
    // stands before them needs decoding.
    std::string_view cells = view.text.RowBytes(row);
    cells = cells.substr(0, cells.find_last_not_of(' ') + 1);
    std::string line = RowToUtf8(cells);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

std::unique_ptr<Frontend> MakeTranscriptFrontend(std::istream& in, std::ostream& out,
                                                 std::ostream& notices) {
  return std::make_unique<TranscriptFrontend>(in, out, notices);
}

std::unique_ptr<Frontend> MakeTranscriptFrontend(std::istream& in, std::ostream& out) {
  return MakeTranscriptFrontend(in, out, std::cerr);
}

}  // namespace litvis
