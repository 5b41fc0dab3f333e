// if blocks, goto and run against script files, and the state the faults
// leave behind.
#include <gtest/gtest.h>

#include "interp/interp_state.h"
#include "interp/script_labels.h"
#include "support/script_fixture.h"

namespace {

using namespace std::string_literals;

class ScriptStructureTest : public ScriptFixture {};

struct FaultCase {
  const char* name;
  const char* script;
  const char* printed;  // before the invalid-parameter line
};

class ScriptFaultTest : public ScriptFixture, public testing::WithParamInterface<FaultCase> {};

// Each fault ends the script with the invalid-parameter line; the loop then
// takes the next line from the console with a sound state.
TEST_P(ScriptFaultTest, EndsTheScriptAndReturnsToTheConsole) {
  const FaultCase& c = GetParam();
  std::string out = RunScript(c.script, {"echo console", "if 1 = 1", "echo still"});
  EXPECT_EQ(out, kPrompt + c.printed + kInvalid + kPrompt + "console  \n" + kPrompt + kPrompt +
                     "still  \n" + kPrompt)
      << c.name;
  EXPECT_FALSE(Interp.ScriptActive);
  EXPECT_FALSE(Interp.ScriptFile.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptFaultTest,
    testing::Values(
        FaultCase{"if without endif", "echo a\nif 1 = 2\necho no\nif 2 = 2\nendif\n", "a  \n"},
        FaultCase{"false if on the last line", "echo a\nif 1 = 2", "a  \n"},
        FaultCase{"goto to a missing label", "goto nowhere\necho no\nlabel other\n", ""},
        FaultCase{"goto missing on the last line", "echo a\ngoto nowhere", "a  \n"},
        FaultCase{"mistyped operator", "if 1 == 1\necho no\nendif\necho no\n", ""},
        FaultCase{"operator missing", "if 1\necho no\nendif\n", ""},
        FaultCase{"run of a missing file", "echo a\nrun /nonexistent/x.scr\necho no\n", "a  \n"},
        FaultCase{"run of a folder", "run /tmp\necho no\n", ""}));

TEST_F(ScriptStructureTest, FalseIfAtTheConsoleIsRefused) {
  EXPECT_EQ(Session({"if 1 = 2", "echo next"}),
            kPrompt + kInvalid + kPrompt + "next  \n" + kPrompt);
}

TEST_F(ScriptStructureTest, MistypedOperatorAtTheConsoleIsRefused) {
  EXPECT_EQ(Run("if a == b"), kInvalid);
}

TEST_F(ScriptStructureTest, IfStateIsKeptBetweenIfCommands) {
  Run("if a <> b");
  EXPECT_EQ(Interp.IfState, 1);
  Run("if a = a");
  EXPECT_EQ(Interp.IfState, 0);
}

TEST_F(ScriptStructureTest, GotoOnTheLastLineLoopsUntilAQuit) {
  std::string out =
      RunScript("label top\nadd @mulresult 1\nif @mulresult = 3\nquit 9\nendif\ngoto top");
  EXPECT_EQ(out, kPrompt);
  EXPECT_EQ(Interp.MulResult, 3);
  EXPECT_EQ(Interp.ExitCode, 9);
}

TEST_F(ScriptStructureTest, GotoToALabelOnTheLastLineEndsTheScript) {
  EXPECT_EQ(RunScript("goto end\necho skipped\nlabel end", {"echo console"}),
            kPrompt + kPrompt + "console  \n" + kPrompt);
  EXPECT_FALSE(Interp.ScriptFile.IsOpen());
}

TEST_F(ScriptStructureTest, EndifOnTheLastLineAfterASkipEndsTheScript) {
  EXPECT_EQ(RunScript("echo a\nif 1 = 2\necho no\nendif", {"echo console"}),
            kPrompt + "a  \n" + kPrompt + "console  \n" + kPrompt);
}

TEST_F(ScriptStructureTest, RunInAScriptReplacesIt) {
  WriteFile("child.scr", "echo child\n");
  std::string out = RunScript("echo parent\nrun " + Path("child.scr") + "\necho never\n");
  EXPECT_EQ(out, kPrompt + "parent  \nchild  \n" + kPrompt);
}

TEST_F(ScriptStructureTest, GotoFollowsAChangedScriptFile) {
  // The remembered label positions must not outlive a change of the file.
  std::string path =
      WriteFile("self.scr", "goto b\nlabel a\necho a\nquit\nlabel b\necho b\nquit\n");
  EXPECT_EQ(Session({"run " + path}), kPrompt + "b  \n");
  WriteFile("self.scr", "goto b\nlabel b\necho new b\nquit\nlabel a\necho a\nquit\n");
  Interp.CommandStatus = 0;
  EXPECT_EQ(Session({"run " + path}), kPrompt + "new b  \n");
}

// A goto on the last line opens the script's name again: a script that has
// replaced its own file goes on in the new one.
TEST_F(ScriptStructureTest, GotoOnTheLastLineReadsTheFileAgainWhenItChanged) {
  std::string next = WriteFile("next.scr", "label top\necho changed\nquit\n");
  std::string path = Path("self.scr");
  std::string script = "label top\necho pass\nlb " + next + " 32\nsb " + path + " 32\ngoto top";
  WriteFile("self.scr", script);
  std::string out = Session({"run " + path});
  EXPECT_EQ(out, kPrompt + "pass  \nFile read Error, 28 bytes read\n32 bytes written\nchanged  \n");
}

// A goto anywhere in the script reads the file as it stands: the script that
// rewrites itself and jumps from a line before its last ends in the new file.
TEST_F(ScriptStructureTest, GotoBeforeTheLastLineReadsTheFileAgainWhenItChanged) {
  std::string next = WriteFile("next.scr", "label top\necho changed\nquit 5\n");
  std::string path = Path("self.scr");
  std::string script =
      "label top\necho pass\nlb " + next + " 40\nsb " + path + " 40\ngoto top\necho not reached\n";
  WriteFile("self.scr", script);
  std::string out = Session({"run " + path});
  EXPECT_EQ(out, kPrompt + "pass  \nFile read Error, 30 bytes read\n40 bytes written\nchanged  \n");
  EXPECT_EQ(Interp.ExitCode, 5) << "quit 5 of the new file ended the script";
}

// The remembered positions give the line a scan from the top gives, also for
// labels whose words are @ variables, odd line ends and cut lines.
// The script is script, then fill bytes 'x', then after: a large script is
// made by the test that runs it, not by every start of the test program.
struct LabelCase {
  const char* name;
  std::string script;
  const char* target;
  size_t fill = 0;
  const char* after = "";
};

class LabelSearchTest : public ScriptFixture, public testing::WithParamInterface<LabelCase> {};

TEST_P(LabelSearchTest, MatchesTheScanFromTheTop) {
  const LabelCase& c = GetParam();
  const std::string script = c.script + std::string(c.fill, 'x') + c.after;
  Interp.FileName = "label";
  Interp.MulResult = 12;
  int error = 0;
  ASSERT_TRUE(Interp.ScriptFile.Open(WriteFile("s.scr", script), error));
  Interp.ScriptFileName = Path("s.scr");
  EXPECT_EQ(Interp.ScriptFile.InMemory(),
            script.size() <= static_cast<size_t>(TextFile::kMaxInMemory));
  bool scanned = ScanForLabel(c.target);
  std::string scanLine;
  Interp.ScriptFile.ReadLine(scanLine);
  for (int pass = 0; pass < 2; ++pass) {  // builds the index, then uses it
    bool sought = SeekLabel(c.target);
    std::string seekLine;
    Interp.ScriptFile.ReadLine(seekLine);
    EXPECT_EQ(sought, scanned) << c.name;
    if (scanned) {
      EXPECT_EQ(seekLine, scanLine) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LabelSearchTest,
    testing::Values(LabelCase{"first of two wins", "label x\nA\nlabel x\nB\n", "x"},
                    LabelCase{"variable word 1 before plain",
                              "label 11\nA\nlabel @mulresult\nB\nlabel 12\nC\n", "12"},
                    LabelCase{"plain before variable", "label 12\nA\nlabel @mulresult\nB\n", "12"},
                    LabelCase{"variable word 0", "x\n@filename t\nA\nlabel t\nB\n", "t"},
                    LabelCase{"tabs and blanks", "  label\tt\nA\n\t label t  \nB\n", "t"},
                    LabelCase{"two blanks make word 1 empty", "label  t\nA\nlabel t\nB\n", "t"},
                    LabelCase{"CR LF line ends", "x\r\nlabel t\r\nA\r\n", "t"},
                    LabelCase{"case counts", "label T\nA\nlabel t\nB\n", "t"},
                    LabelCase{"missing", "label a\nlabel b\n", "c"},
                    LabelCase{"labels in a long line are cut",
                              std::string(300, 'x') + "\nlabel t\nA\n", "t"},
                    LabelCase{"NUL bytes", "label \0t\nA\nlabel t\nB\n"s, "t"},
                    LabelCase{"no final line end", "x\nlabel t", "t"},
                    LabelCase{"file too large to be read whole", "label s\nA\n", "t",
                              static_cast<size_t>(TextFile::kMaxInMemory), "\nlabel t\nB\n"}));

}  // namespace
