#include "text/message_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace litvis {
namespace {

// A message is one line whatever it quotes: a newline or an escape sequence
// in a file name cannot start a second line or act on the terminal.
TEST(MessageLine, IsOneEscapedLine) {
  EXPECT_EQ(MessageLine("litvis: b:\\x.cnt: gone"), "litvis: b:\\x.cnt: gone\n");
  EXPECT_EQ(MessageLine("name\nlitvis: forged\x1b[2J"), "name\\x0alitvis: forged\\x1b[2J\n");
  EXPECT_EQ(MessageLine(""), "\n");
  std::ostringstream out;
  WriteLine(out, "a\rb");
  EXPECT_EQ(out.str(), "a\\x0db\n");
}

}  // namespace
}  // namespace litvis
