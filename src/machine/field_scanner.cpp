#include "machine/field_scanner.h"

#include "machine/number_syntax.h"
#include "machine/run_time_error.h"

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

// The trailing blanks of a kept front go, unless a non-blank followed it.
std::string KeptText(std::string text, bool moreAfterKept) {
  if (moreAfterKept) return text;
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string ReadUnquotedText(SequentialFile& file, std::size_t keep) {
  // Nearly every text field lies whole in the file's buffer with no LF or
  // NUL in it: find its end there and take it at once.
  const std::string_view window = file.Window();
  std::size_t end = 0;
  while (end < window.size() && window[end] != kComma && window[end] != kCr && window[end] != kLf &&
         window[end] != kNul) {
    ++end;
  }
  if (end < window.size() && (window[end] == kComma || window[end] == kCr)) {
    const std::string_view field = window.substr(0, end);
    const std::string_view kept = field.substr(0, keep < field.size() ? keep : field.size());
    const bool moreAfterKept = field.size() > kept.size() &&
                               field.find_first_not_of(' ', kept.size()) != std::string_view::npos;
    std::string text(kept);
    const bool lineEnd = window[end] == kCr;
    file.Skip(end + 1);
    if (lineEnd) TakeLineEnd(file);
    return KeptText(std::move(text), moreAfterKept);
  }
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
  return KeptText(std::move(text), moreAfterKept);
}

// The raw text of a numeric field, up to (not including) the blank, comma
// or CR that ends it. Blanks separate numbers just as commas do; an LF is
// taken into the field (and so ends the number there). The text is copied
// into `text` only when the field does not lie whole in the file's buffer;
// otherwise the view returned points into the buffer, valid until the file
// reads on, so the caller converts it before TakeNumericEnd.
std::string_view ReadNumericText(SequentialFile& file, std::string& text) {
  SkipBlanksBeforeField(file);
  // Nearly every field lies whole in the buffer: find its end there and
  // hand the scanner the bytes where they are.
  const std::string_view window = file.Window();
  std::size_t end = 0;
  while (end < window.size() && window[end] != kBlank && window[end] != kComma &&
         window[end] != kCr) {
    ++end;
  }
  if (end < window.size()) {
    file.Skip(end);
    return window.substr(0, end < kFieldLimit ? end : kFieldLimit);
  }
  text.clear();
  for (;;) {
    const int ch = file.Peek();
    if (ch < 0 || ch == kComma || ch == kCr || ch == kBlank) break;
    file.Get();
    if (text.size() < kFieldLimit) text.push_back(static_cast<char>(ch));
  }
  return text;
}

// What ends a numeric field: a comma, a CR (with the LF directly after it),
// or a blank and then the separator rules after blanks; nothing at the end
// of the data.
void TakeNumericEnd(SequentialFile& file) {
  const int ch = file.Get();
  if (ch == kCr) {
    TakeLineEnd(file);
  } else if (ch == kBlank) {
    TakeSeparatorAfterBlanks(file);
  }
}

}  // namespace

std::string ReadTextField(SequentialFile& file, std::size_t keep) {
  SkipBlanksBeforeField(file);
  if (file.Peek() == kQuote) return ReadQuotedText(file, keep);
  return ReadUnquotedText(file, keep);
}

std::int16_t ReadIntegerField(SequentialFile& file) {
  std::string copy;
  const std::string_view text = ReadNumericText(file, copy);
  const std::int16_t value = ToInteger(ScanNumber(text, file.Name()), file.Name());
  TakeNumericEnd(file);
  return value;
}

float ReadSingleField(SequentialFile& file) {
  std::string copy;
  const std::string_view text = ReadNumericText(file, copy);
  float value = 0;
  if (!PlainDecimalToSingle(text, value))
    value = ToSingle(ScanNumber(text, file.Name()), file.Name());
  TakeNumericEnd(file);
  return value;
}

}  // namespace litvis
