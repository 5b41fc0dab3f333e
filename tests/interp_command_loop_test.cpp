#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "interp/command_loop.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "support/test_console.h"
#include "support/test_environment.h"

namespace {

const char kPrompt[] = "\r\n>>";
const char kNoSuchCommand[] = " No such command, press help <enter> for list of commands\n";

class CommandLoopTest : public testing::Test {
 protected:
  void SetUp() override { ResetToolState(); }
  void TearDown() override { ResetToolState(); }

  // Starts a script as start-up does.
  void StartScript(const std::string& name, const std::string& contents) {
    std::string path = WriteTestFile(name, contents);
    int error = 0;
    ASSERT_TRUE(Interp.ScriptFile.Open(path, error));
    Interp.ScriptFileName = path;
    Interp.ScriptActive = true;
  }

  TestConsole console;
};

TEST_F(CommandLoopTest, EndOfConsoleInputEndsTheLoop) {
  CommandLoop();
  EXPECT_EQ(console.Output(), kPrompt);
  EXPECT_EQ(Interp.ExitCode, 0);
}

TEST_F(CommandLoopTest, UnknownCommandsAreReportedAndTheLoopGoesOn) {
  console.TypeLine("READ 0 0 1");
  console.TypeLine("nosuch");
  console.TypeLine("q");
  console.TypeLine("never read");
  CommandLoop();
  EXPECT_EQ(console.Output(),
            std::string(kPrompt) + kNoSuchCommand + kPrompt + kNoSuchCommand + kPrompt);
  EXPECT_EQ(Interp.CommandStatus, StatusQuit);
}

struct SilentLineCase {
  const char* name;
  std::string line;
  friend void PrintTo(const SilentLineCase& c, std::ostream* os) { *os << c.name; }
};

class SilentLineTest : public CommandLoopTest,
                       public testing::WithParamInterface<SilentLineCase> {};

TEST_P(SilentLineTest, IsSkippedWithoutAMessage) {
  console.TypeLine(GetParam().line);
  CommandLoop();
  EXPECT_EQ(console.Output(), std::string(kPrompt) + kPrompt);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, SilentLineTest,
    testing::Values(SilentLineCase{"empty", ""}, SilentLineCase{"blanks", "     "},
                    SilentLineCase{"tabs", "\t\t"}, SilentLineCase{"mixed", " \t \t "},
                    SilentLineCase{"comment", ";read 0 0 1"}, SilentLineCase{"lone", ";"},
                    SilentLineCase{"indented", "\t ;; note"}),
    [](const testing::TestParamInfo<SilentLineCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(CommandLoopTest, AWordThatOnlyContainsASemicolonIsACommandWord) {
  console.TypeLine("read;");
  CommandLoop();
  EXPECT_EQ(console.Output(), std::string(kPrompt) + kNoSuchCommand + kPrompt);
}

TEST_F(CommandLoopTest, QuitEndsWithoutAnotherPrompt) {
  for (const char* quit : {"q", "quit", "  quit  ", "@nosuch"}) {
    ResetToolState();
    TestConsole local;
    local.TypeLine(quit);
    local.TypeLine("q");
    CommandLoop();
    std::string expected = std::string(quit) == "@nosuch"
                               ? std::string(kPrompt) + kNoSuchCommand + kPrompt
                               : std::string(kPrompt);
    EXPECT_EQ(local.Output(), expected) << quit;
    EXPECT_EQ(Interp.CommandStatus, StatusQuit);
  }
}

TEST_F(CommandLoopTest, ScriptLinesRunWithoutPromptOrEchoThenTheConsoleTakesOver) {
  StartScript("plain.txt", "nosuch 1\n\n;comment\nlabel here\nendif\nsecond\n");
  console.TypeLine("third");
  CommandLoop();
  EXPECT_EQ(console.Output(),
            std::string(kNoSuchCommand) + kNoSuchCommand + kPrompt + kNoSuchCommand + kPrompt);
  EXPECT_FALSE(Interp.ScriptActive);
  EXPECT_FALSE(Interp.ScriptFile.IsOpen());
}

TEST_F(CommandLoopTest, TheLastScriptLineRunsWithoutALineEnd) {
  StartScript("noeol.txt", "label a\r\nlast");
  CommandLoop();
  EXPECT_EQ(console.Output(), std::string(kNoSuchCommand) + kPrompt);
}

TEST_F(CommandLoopTest, AnEmptyScriptRunsNothing) {
  StartScript("empty.txt", "");
  CommandLoop();
  EXPECT_EQ(console.Output(), kPrompt);
  EXPECT_FALSE(Interp.ScriptActive);
}

TEST_F(CommandLoopTest, QuitInAScriptAbandonsTheRest) {
  StartScript("quit.txt", "q\nnosuch\n");
  console.TypeLine("nosuch");
  CommandLoop();
  EXPECT_EQ(console.Output(), "");
  EXPECT_EQ(Interp.CommandStatus, StatusQuit);
}

TEST_F(CommandLoopTest, CrLfScriptLinesAreCommands) {
  StartScript("crlf.txt", "label x\r\nq\r\nnosuch\r\n");
  CommandLoop();
  EXPECT_EQ(console.Output(), "");
  EXPECT_EQ(Interp.CommandStatus, StatusQuit);
}

TEST_F(CommandLoopTest, AScriptLineBeyondTheLimitIsCutAndItsRestNeverRuns) {
  // The part past 255 characters would be a quit of its own.
  std::string longLine = "nosuch" + std::string(249, ' ') + "q";
  StartScript("long.txt", longLine + "\nnosuch\n");
  CommandLoop();
  EXPECT_EQ(console.Output(), std::string(kNoSuchCommand) + kNoSuchCommand + kPrompt);
}

TEST_F(CommandLoopTest, RunCommandLineSetsTheStatus) {
  Interp.CommandLine = "nosuch";
  RunCommandLine();
  EXPECT_EQ(Interp.CommandStatus, StatusUnknownCommand);
  Interp.CommandLine = "label x";
  RunCommandLine();
  EXPECT_EQ(Interp.CommandStatus, StatusDone);
  Interp.CommandLine = "quit";
  RunCommandLine();
  EXPECT_EQ(Interp.CommandStatus, StatusQuit);
}

struct QuitCodeCase {
  const char* line;
  int exitCode;
  friend void PrintTo(const QuitCodeCase& c, std::ostream* os) { *os << c.line; }
};

class QuitCodeTest : public CommandLoopTest, public testing::WithParamInterface<QuitCodeCase> {};

TEST_P(QuitCodeTest, SetsTheExitCode) {
  console.TypeLine(GetParam().line);
  CommandLoop();
  EXPECT_EQ(Interp.CommandStatus, StatusQuit);
  EXPECT_EQ(Interp.ExitCode, GetParam().exitCode) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Loop, QuitCodeTest,
                         testing::Values(QuitCodeCase{"quit", 0}, QuitCodeCase{"q 3", 3},
                                         QuitCodeCase{"quit $FF", 255}, QuitCodeCase{"q 256", 255},
                                         QuitCodeCase{"q -1", 255}, QuitCodeCase{"q x", 0},
                                         QuitCodeCase{"q 0", 0}));

// The code a new command takes: the one after the highest in the table, so
// the codes scripts and help pages show never change.
int NextFreeCommandCode() {
  int highest = 0;
  for (const CommandEntry& entry : CommandEntries()) highest = std::max<int>(highest, entry.Code);
  return highest + 1;
}

// `cmake --build build --target next-free-code` runs this test, which
// prints the code a new command takes.
TEST(CommandTableTest, NextFreeCode) {
  const int next = NextFreeCommandCode();
  ASSERT_LE(next, 255) << "every command code is taken";
  EXPECT_EQ(FindCommandRow(static_cast<uint8_t>(next)), nullptr);
  std::printf("next free interpreter command code: %d\n", next);
}

// The table is data a user relies on: every keyword below keeps its code and
// its place in storage order. A new command's row adds its keywords beside
// them, which this list need not name. "bufofs" and "setpor" are the long
// names the command overview promises.
TEST(CommandTableTest, HoldsEveryKeywordInStorageOrder) {
  const std::string expected =
      "drive1 base2 read3 write4 vars5 diag6 dtf7 db8 dump8 id9 bo10 bufofs10 wear11 reset12 "
      "lb13 loadbuf13 sb14 savebuf14 sp15 setpor15 loop16 stoperr17 timeout18 pause19 add20 mul21 "
      "echo22 "
      "adapter23 socket24 init25 lock26 erase27 translate28 tr28 format29 endif30 if31 sense32 "
      "increment33 inc33 fn34 filename34 inp35 outp36 quit37 q37 h38 ?38 help38 label39 goto40 "
      "run41 input42 clrscreen43 menue44 verify45 din46 dout47 res48 sm49 rm50 lba51 rdma52 wdma53 "
      "wm54";
  std::set<std::string> promised;
  std::istringstream words(expected);
  for (std::string word; words >> word;)
    promised.insert(word.substr(0, word.find_first_of("0123456789")));
  std::string actual;
  for (const CommandEntry& entry : CommandEntries()) {
    EXPECT_NE(entry.Run, nullptr) << entry.Keyword;
    if (promised.count(entry.Keyword) == 0) continue;
    if (!actual.empty()) actual += ' ';
    actual += entry.Keyword + std::to_string(entry.Code);
  }
  EXPECT_EQ(actual, expected) << "a command keeps its code; the next free one is "
                              << NextFreeCommandCode();
}

// A code belongs to one row: every keyword of that code is a word of the
// row that help shows, so two commands never share a code (and a page).
TEST(CommandTableTest, EveryKeywordIsAWordOfTheOneRowOfItsCode) {
  for (const CommandEntry& entry : CommandEntries()) {
    const CommandRow* row = FindCommandRow(entry.Code);
    ASSERT_NE(row, nullptr) << entry.Keyword;
    const std::string words = std::string(" ") + row->Keywords + " ";
    EXPECT_NE(words.find(std::string(" ") + entry.Keyword + " "), std::string::npos)
        << entry.Keyword << " has code " << int(entry.Code) << " of the row " << row->Keywords;
    EXPECT_NE(row->Help, nullptr) << entry.Keyword;
  }
  EXPECT_EQ(FindCommandRow(0), nullptr);
  EXPECT_EQ(FindCommandRow(200), nullptr);
}

TEST(CommandTableTest, FindCommandComparesExactly) {
  EXPECT_EQ(FindCommand("read"), 3);
  EXPECT_EQ(FindCommand("rm"), 50);
  EXPECT_EQ(FindCommand("?"), 38);
  EXPECT_EQ(FindCommand("READ"), 0);
  EXPECT_EQ(FindCommand("rea"), 0);
  EXPECT_EQ(FindCommand("read "), 0);
  EXPECT_EQ(FindCommand(""), 0);
  EXPECT_EQ(FindCommand("bufofs"), 10);
  EXPECT_EQ(FindCommand("setpor"), 15);
  EXPECT_EQ(FindCommand("Bufofs"), 0);
}

}  // namespace
