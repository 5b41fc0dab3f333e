/*
 * Checks that Text() strips the markers recorded by screen calls but keeps written text that
 * merely resembles them, such as an unclosed "{EOL".
 */
#include <gtest/gtest.h>

#include "platform/terminal/console.h"
#include "support/test_console.h"

namespace {

TEST(TestConsoleTest, TextDropsOnlyTheScreenMarkers) {
  TestConsole console;
  ClearScreen();
  ConsoleWrite("a{GOTO 1}b{cls}");
  GotoXY(1, 24);
  ConsoleWrite("c{GOTO 3,}");
  ClearToEndOfLine();
  ConsoleWrite("{EOL");
  EXPECT_EQ(console.Output(), "{CLS}a{GOTO 1}b{cls}{GOTO 1,24}c{GOTO 3,}{EOL}{EOL");
  EXPECT_EQ(console.Text(), "a{GOTO 1}b{cls}c{GOTO 3,}{EOL");
}

}  // namespace
