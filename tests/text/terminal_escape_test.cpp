/*
 * Checks the text that may reach a terminal: control characters and bytes that are not valid UTF-8
 * must come out as visible \xNN, while printable characters pass unchanged. One table covers the
 * escaping alone, the other the escaping followed by a cut to a number of columns.
 */
#include "text/terminal_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace litvis {
namespace {

// Views keep their own length, which lets a case hold a NUL; they point at string literals, which
// outlive the tests.
struct EscapeCase {
  const char* name;
  std::string_view text;
  std::string_view shown;
};

class EscapeForTerminalTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForTerminalTest, ShowsControlAndBrokenBytesEscaped) {
  EXPECT_EQ(EscapeForTerminal(GetParam().text), GetParam().shown);
}

using namespace std::string_view_literals;

// The sv suffix on the Nul case keeps all three bytes, where a plain literal would end at the NUL.
// C1Csi is U+009B in valid UTF-8, yet it is escaped because it is a control character; U+00A0,
// just past that range, stays. In broken text only the bad bytes are escaped: \x83\x41 keeps its
// A.
const EscapeCase kEscapeCases[] = {
    {"PlainAscii", "b:\\LITVIS.CNT", "b:\\LITVIS.CNT"},
    {"Empty", "", ""},
    {"Escape", "\x1b[2J", "\\x1b[2J"},
    {"TitleSequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"Nul", "a\0b"sv, "a\\x00b"},
    {"NewlineAndTab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d"},
    {"Delete", "\x7f", "\\x7f"},
    {"TwoByteUtf8Kept", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"ThreeByteUtf8Kept", "\xe3\x81\x82", "\xe3\x81\x82"},
    {"FourByteUtf8Kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"C1Csi",
     "\xc2\x9b"
     "2J",
     "\\xc2\\x9b2J"},
    {"NoBreakSpaceKept", "\xc2\xa0", "\xc2\xa0"},
    {"LoneContinuation", "\x80", "\\x80"},
    {"ShiftJisBytes", "\x83\x41", "\\x83A"},
    {"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"PastLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"CutAtEnd", "ok\xe3\x81", "ok\\xe3\\x81"},
    {"BrokenThenAscii", "\xe3(x", "\\xe3(x"},
};

INSTANTIATE_TEST_SUITE_P(Table, EscapeForTerminalTest, ::testing::ValuesIn(kEscapeCases),
                         test::CaseName());

// columns counts places on the screen, not bytes.
struct RowCase {
  const char* name;
  std::string_view text;
  std::size_t columns;
  std::string_view shown;
};

class EscapeForTerminalRowTest : public ::testing::TestWithParam<RowCase> {};

// A row is cut at a whole character, after the escaping, and wide
// characters count two columns.
TEST_P(EscapeForTerminalRowTest, EscapesThenCutsAtAWholeCharacter) {
  EXPECT_EQ(EscapeForTerminalRow(GetParam().text, GetParam().columns), GetParam().shown);
}

// Escaping makes \x1b[2J seven columns wide, so a limit of 6 drops the J. With a limit of 3 the
// first wide character takes two columns and the second, needing a fourth, is left out whole.
const RowCase kRowCases[] = {
    {"FitsWhole", "queue", 80, "queue"},
    {"CutPlain", "abcdef", 3, "abc"},
    {"EscapesCountAsShown", "\x1b[2J", 6, "\\x1b[2"},
    {"NeverHalfACharacter", "caf\xc3\xa9s", 4, "caf\xc3\xa9"},
    {"WideCountsTwo", "\xe3\x81\x82\xe3\x81\x84", 3, "\xe3\x81\x82"},
    {"NarrowBeforeU1100", "\xd0\x96\xd0\x96", 2, "\xd0\x96\xd0\x96"},
    {"C1EscapedBeforeCutting", "a\xc2\x9b", 5, "a\\xc2"},
    {"NoRoom", "abc", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, EscapeForTerminalRowTest, ::testing::ValuesIn(kRowCases),
                         test::CaseName());

}  // namespace
}  // namespace litvis
