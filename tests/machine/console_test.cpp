/*
 * Queues replies on a simulated machine's keyboard, calls the console, then compares the rows,
 * cursor and graphics state left on the screen. A new TestMachine is built for each test, and for
 * each case of a table, so no text or cursor position carries over. Replies must be queued before
 * the call that reads them.
 */
#include "machine/console.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace litvis {
namespace {

using test::TestMachine;

TEST(ConsoleTest, ModeChangeClearsRows1To24HomesAndCancelsViewPort) {
  TestMachine m;
  m.text.Locate(24, 1);
  m.text.Write("row 24");
  // Row 25 lies outside what a mode change clears, so this text has to survive it.
  m.text.Locate(25, 1);
  m.text.Write("row 25");
  // Both windows are set first, so that the two false results below can only come from the mode
  // change.
  m.graphics.SetViewPort(0, 0, 639, 399);
  m.graphics.SetWorldWindow({3, 1, 33, 21});
  m.graphics.SetDot(5, 5);
  m.console.SetScreenMode(ScreenMode::kGraph);
  EXPECT_EQ(m.Row(24), "");
  EXPECT_EQ(m.Row(25), "row 25");
  EXPECT_EQ(m.text.Row(), 1);
  EXPECT_EQ(m.text.Column(), 1);
  EXPECT_FALSE(m.graphics.ViewPortActive());
  EXPECT_FALSE(m.graphics.WorldWindowActive());
  EXPECT_EQ(m.console.Mode(), ScreenMode::kGraph);
}

// What is cleared depends on the view port: while one is active the text stays, without one text
// and graphics both go and the cursor returns to row 1.
TEST(ConsoleTest, ClearScreenWithViewPortClearsOnlyGraphics) {
  TestMachine m;
  m.text.Write("kept");
  m.graphics.SetDot(1, 1);
  m.graphics.SetViewPort(0, 0, 639, 399);
  m.console.ClearScreen();
  EXPECT_EQ(m.Row(1), "kept");
  EXPECT_FALSE(m.graphics.Dot(1, 1));

  m.graphics.CancelViewPort();
  // The first clear removed the dot; unless it is set again, the last dot check would pass with
  // nothing cleared.
  m.graphics.SetDot(1, 1);
  m.console.ClearScreen();
  EXPECT_EQ(m.Row(1), "");
  EXPECT_FALSE(m.graphics.Dot(1, 1));
  EXPECT_EQ(m.text.Row(), 1);
}

TEST(ConsoleTest, TextItemRules) {
  const struct {
    const char* reply;
    const char* item;  // nullptr: refused
  } cases[] = {
      {"", ""},
      {"p", "p"},
      {"p   ", "p"},
      {"   p", "p"},
      {"\"p \"", "p "},
      {"  \"a, b\"  ", "a, b"},
      {"\"open", "open"},
      {"a,b", nullptr},
      {",", nullptr},
      {"\"a\",b", nullptr},
      {"\"a\"x", nullptr},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.keyboard.Add(c.reply);
    // A spare reply. A good first reply leaves it unread, so one screen is recorded; a refused one
    // is followed by a message on row 2 and the prompt again on row 3, where "ok" is taken.
    m.keyboard.Add("ok");
    const std::string item = m.console.InputItem("Prompt", QuestionMark::kOmitted);
    if (c.item) {
      EXPECT_EQ(item, c.item) << c.reply;
      EXPECT_EQ(m.keyboard.Screens().size(), 1u) << c.reply;
    } else {
      EXPECT_EQ(item, "ok") << c.reply;
      EXPECT_EQ(m.Row(2), "Redo from start") << c.reply;
      EXPECT_EQ(m.Row(3), "Promptok") << c.reply;
    }
  }
}

// kAdded puts "? " between prompt and echo, and the accepted reply moves the cursor to the start
// of the next row.
TEST(ConsoleTest, PromptAndEchoAndQuestionMark) {
  TestMachine m;
  m.keyboard.Add("abc");
  m.console.InputItem("Go", QuestionMark::kAdded);
  EXPECT_EQ(m.Row(1), "Go? abc");
  EXPECT_EQ(m.text.Row(), 2);
  EXPECT_EQ(m.text.Column(), 1);
  // The front end saw the prompt before the reply was typed.
  EXPECT_NE(m.keyboard.Screens()[0].find("\nGo?\n"), std::string::npos);
}

TEST(ConsoleTest, NumberRules) {
  const struct {
    // Given in order; the last one is the reply accepted.
    std::vector<std::string> replies;
    std::int16_t value;
    std::vector<std::string> messages;  // rows written before the accepted reply
  } cases[] = {
      {{""}, 0, {}},
      {{"  "}, 0, {}},
      {{"12"}, 12, {}},
      {{" -1 "}, -1, {}},
      {{"2.5"}, 2, {}},
      {{"3.5"}, 4, {}},
      {{"-2.5"}, -2, {}},
      {{"1E2"}, 100, {}},
      {{"&H10"}, 16, {}},
      {{"32767"}, 32767, {}},
      {{"-32768"}, -32768, {}},
      {{"abc", "5"}, 5, {"Redo from start"}},
      {{"12x", "5"}, 5, {"Redo from start"}},
      {{"1,2", "5"}, 5, {"Redo from start"}},
      {{"32768", "5"}, 5, {"Overflow", "Redo from start"}},
      {{"-40000", "7"}, 7, {"Overflow", "Redo from start"}},
  };
  for (const auto& c : cases) {
    TestMachine m;
    for (const std::string& r : c.replies) m.keyboard.Add(r);
    EXPECT_EQ(m.console.InputNumber("N"), c.value) << c.replies[0];
    // Row 1 holds the prompt and first reply, so message 0 is on row 2. For "32768", Overflow is
    // on row 2 and Redo from start on row 3.
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(m.Row(static_cast<int>(i) + 2), c.messages[i]) << c.replies[0];
    }
  }
}

// Nothing is trimmed or split here, whereas InputItem would refuse the comma.
TEST(ConsoleTest, LineInputTakesTheWholeLine) {
  TestMachine m;
  m.keyboard.Add(" a, \"b\" ");
  EXPECT_EQ(m.console.InputLine("L"), " a, \"b\" ");
}

// With no reply queued the input counts as closed, and both calls throw instead of waiting.
TEST(ConsoleTest, ClosedInputEndsTheRun) {
  TestMachine m;
  EXPECT_THROW(m.console.InputNumber("N"), InputClosed);
  EXPECT_THROW(m.console.WaitKey(), InputClosed);
}

TEST(ConsoleTest, EditorBackspaceBlanksTheEchoAndTakesDoubleByteCharactersWhole) {
  TestMachine m;
  m.text.Write("> ");
  LineEditor editor(m.text);
  editor.Insert("a");
  editor.Insert("\x83\x4A");  // katakana KA
  editor.Insert("b");
  // The literal is split because b is a hex digit and would otherwise join the \x4A escape.
  EXPECT_EQ(m.Row(1), "> a\x83\x4A" "b");
  editor.Backspace();
  editor.Backspace();
  EXPECT_EQ(m.Row(1), "> a");
  EXPECT_EQ(editor.Text(), "a");
  EXPECT_EQ(m.text.Column(), 4);
  editor.Backspace();
  // The prompt fills columns 1 and 2, so editing stops at column 3 and cannot eat into it.
  editor.Backspace();  // nothing left to take
  EXPECT_EQ(editor.Text(), "");
  EXPECT_EQ(m.text.Column(), 3);
}

TEST(ConsoleTest, PlainIntegerHasSignPositionAndTrailingBlank) {
  TestMachine m;
  m.console.Print(" Reading control file ---");
  m.console.PrintInteger(12);
  m.console.PrintInteger(-3);
  m.console.PrintInteger(0);
  // The text takes 25 columns, then " 12 ", "-3 " and " 0 " take 4, 3 and 3. The 34 bytes stop
  // before the last blank, which column 36 accounts for.
  EXPECT_EQ(std::string(m.text.RowBytes(1).substr(0, 34)), " Reading control file --- 12 -3  0");
  EXPECT_EQ(m.text.Column(), 36);
}

}  // namespace
}  // namespace litvis
