#include "platform/field_scanner.h"

#include "platform/number_syntax.h"
#include "platform/run_time_error.h"

namespace litvis {

namespace {

constexpr int kBlank = ' ';
constexpr int kComma = ',';
constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr int kQuote = '"';
constexpr int kNul = '\0';

// Only the blank is skipped; a tab is an ordinary character. A field must
// start before the data end, which is what makes anything but an end-of-file
// mark after the last record an error.
void SkipBlanksBeforeField(SequentialFile& file) {
  while (file.Peek() == kBlank) file.Get();
  if (file.AtEnd()) throw RunTimeError(ErrorKind::kInputPastEnd, file.Name());
}

// A CR ends a field together with an LF directly after it.
void TakeLineEnd(SequentialFile& file) {
  if (file.Peek() == kLf) file.Get();
}

// After a quoted text or a blank that ended a number: further blanks, then
// one comma or one line end; anything else begins the next field.
void TakeSeparatorAfterBlanks(SequentialFile& file) {
  while (file.Peek() == kBlank) file.Get();
  const int next = file.Peek();
  if (next == kComma) {
    file.Get();
  } else if (next == kCr) {
    file.Get();
    TakeLineEnd(file);
  }
}

std::string ReadQuotedText(SequentialFile& file, std::size_t keep) {
  file.Get();  // the opening quote
  std::string text;
  for (;;) {
    const int ch = file.Get();
    if (ch < 0) return text;  // the data ended inside the quotes
    if (ch == kQuote) break;
    if (text.size() < keep) text.push_back(static_cast<char>(ch));
  }
  TakeSeparatorAfterBlanks(file);
  return text;
}

std::string ReadUnquotedText(SequentialFile& file, std::size_t keep) {
  std::string text;
  // Past `keep`, only whether a non-blank follows matters: if one does, the
  // kept front is no trailing part and keeps its blanks.
  bool moreAfterKept = false;
  for (;;) {
    const int ch = file.Get();
    if (ch < 0 || ch == kComma) break;
    if (ch == kCr) {
      TakeLineEnd(file);
      break;
    }
    if (ch == kLf) {
      // An LF does not end the field; it is dropped, and so is a CR right
      // after it, so an LF CR pair does not end the field either.
      if (file.Peek() == kCr) file.Get();
      continue;
    }
    if (ch == kNul) continue;
    if (text.size() < keep) {
      text.push_back(static_cast<char>(ch));
    } else if (ch != kBlank) {
      moreAfterKept = true;
    }
  }
  if (moreAfterKept) return text;
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// The raw text of a numeric field. Blanks separate numbers just as commas
// do; an LF is taken into the field (and so ends the number there).
std::string ReadNumericText(SequentialFile& file) {
  SkipBlanksBeforeField(file);
  std::string text;
  for (;;) {
    const int ch = file.Get();
    if (ch < 0 || ch == kComma) break;
    if (ch == kCr) {
      TakeLineEnd(file);
      break;
    }
    if (ch == kBlank) {
      TakeSeparatorAfterBlanks(file);
      break;
    }
    if (text.size() < kFieldLimit) text.push_back(static_cast<char>(ch));
  }
  return text;
}

}  // namespace

std::string ReadTextField(SequentialFile& file, std::size_t keep) {
  SkipBlanksBeforeField(file);
  if (file.Peek() == kQuote) return ReadQuotedText(file, keep);
  return ReadUnquotedText(file, keep);
}

std::int16_t ReadIntegerField(SequentialFile& file) {
  const std::string text = ReadNumericText(file);
  return ToInteger(ScanNumber(text, file.Name()), file.Name());
}

float ReadSingleField(SequentialFile& file) {
  const std::string text = ReadNumericText(file);
  return ToSingle(ScanNumber(text, file.Name()), file.Name());
}

}  // namespace litvis
