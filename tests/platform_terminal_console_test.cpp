/*
 * Drives a console through two pipes and compares, byte for byte, what it reads and what it
 * writes. The test side types into one pipe and collects output from the other, while two flags
 * tell the console which side to treat as a terminal. Tables of cases cover edited lines, piped
 * lines and decoded keys; the other tests look at completion, screen operations, cursor rows,
 * buffering and progress lines. Typing and reading happen on one thread, so bytes are typed before
 * the call that reads them, and input is ended before a loop that reads up to its end.
 */
#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Time in milliseconds as the console sees it. It stands still until a test assigns to it, and
// each new PipeConsole sets it back to 0.
int64_t fakeNow = 0;
int64_t FakeClock() { return fakeNow; }

// A console whose input and output are pipes; the flags say which side acts
// as a terminal.
class PipeConsole {
 public:
  PipeConsole(bool inputIsTerminal, bool outputIsTerminal) {
    EXPECT_EQ(pipe(in_), 0);
    EXPECT_EQ(pipe(out_), 0);
    // With nothing left to read, a blocking pipe would hang Written(); this way read returns -1
    // and its loop ends.
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    // The console reads in_[0] and writes out_[1]; the test keeps the opposite ends, in_[1] to
    // type and out_[0] to collect.
    console_ =
        std::make_unique<TerminalConsole>(in_[0], out_[1], inputIsTerminal, outputIsTerminal);
    fakeNow = 0;
    console_->SetMonotonicClockForTesting(FakeClock);
  }
  ~PipeConsole() {
    // The console goes first, while the descriptors it was given are still open.
    console_.reset();
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) close(fd);
  }

  TerminalConsole& operator*() { return *console_; }
  // An arrow reaches the console under test, a dot reaches this helper: console->Write() prints,
  // console.Written() collects what was printed.
  TerminalConsole* operator->() { return console_.get(); }

  // Nothing reads the pipe during this call, so the bytes have to fit into the pipe's own buffer
  // or the write would block for good.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(in_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void EndInput() {
    close(in_[1]);
    // Marks the end as closed, so the destructor does not close a number that may by then belong
    // to another descriptor.
    in_[1] = -1;
  }
  // What has reached the output descriptor so far.
  std::string Written() {
    // Each call adds what is new to written_ and returns all output since the start, so later
    // expectations repeat the earlier text.
    char chunk[4096];
    ssize_t n;
    while ((n = read(out_[0], chunk, sizeof chunk)) > 0)
      written_.append(chunk, static_cast<size_t>(n));
    return written_;
  }
  // Flushes first, unlike Written(). Tests about buffering use Written() to see what the console
  // has sent by itself.
  std::string Shown() {
    console_->Flush();
    return Written();
  }
  // Runs until ReadLine reports the end of input. At a pipe that stays open it would wait, so
  // EndInput() comes first.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string line;
    while (console_->ReadLine(line)) lines.push_back(line);
    return lines;
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::unique_ptr<TerminalConsole> console_;
  std::string written_;
};

using Lines = std::vector<std::string>;

// --- Typed lines at a terminal: the line editor ------------------------------

struct EditCase {
  // Becomes part of the test's name, so it has to be unique in its table and made of letters and
  // digits.
  const char* name;
  // Bytes as a terminal sends them. Literals are split after some escapes because a hex escape
  // takes in every hex digit that follows: "\x7f" "ab" in one piece would be read as a single, far
  // too large character.
  std::string typed;
  Lines lines;
  // The exact echo. A backspace just moves the cursor left, so erasing takes blanks as well: when
  // "x" replaces "abcdef", 6 backspaces are followed by "x", 5 blanks over the rest and 5
  // backspaces to return behind the "x".
  std::string echo;
  // Found by GoogleTest when it prints a parameter; a failure then shows the name in place of the
  // control bytes.
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class LineEditorTest : public testing::TestWithParam<EditCase> {};

// 255 characters typed one by one on a terminal 80 columns wide.
const std::string kTyped255 = std::string(80, 'a') + " \b" + std::string(80, 'a') + " \b" +
                              std::string(80, 'a') + " \b" + std::string(15, 'a');

TEST_P(LineEditorTest, EditsAndEchoes) {
  const EditCase& c = GetParam();
  PipeConsole console(true, true);
  console.Type(c.typed);
  // Closing the input ends the loop in Lines(). A line still without its Enter at that moment is
  // not returned, though its echo has been sent.
  console.EndInput();
  EXPECT_EQ(console.Lines(), c.lines);
  EXPECT_EQ(console.Shown(), c.echo);
}

// How to read an echo, with LeftThenInsert: "ab" is typed, Left sends one backspace, and inserting
// c writes "cb" and one backspace, so the cursor stands between c and b. Enter first writes the
// rest, "b", again to bring the cursor to the end of the line, then the line end. That makes
// "ab\bcb\bb\n". In the searches the whole prompt is redrawn for each key: the empty one has 22
// characters, hence the 22 backspaces before the next.
INSTANTIATE_TEST_SUITE_P(
    Console, LineEditorTest,
    testing::Values(
        EditCase{"Enter", "help\r", {"help"}, "help\n"},
        EditCase{"LineFeed", "help\n", {"help"}, "help\n"},
        EditCase{"Backspace", "hepx\x7f\x7flp\r", {"help"}, "hepx\b \b\b \blp\n"},
        EditCase{"CtrlH", "ab\bc\r", {"ac"}, "ab\b \bc\n"},
        EditCase{"BackspaceOnEmptyLine",
                 "\x7f\x7f"
                 "ab\r",
                 {"ab"},
                 "ab\n"},
        EditCase{"CtrlU", "abc\x15xy\r", {"xy"}, "abc\b\b\b   \b\b\bxy\n"},
        EditCase{"BackspaceTakesAWholeUtf8Character", "a\xc3\xa4\x7f\r", {"a"}, "a\xc3\xa4\b \b\n"},
        EditCase{"TabKeptShownAsBlank", "a\tb\r", {"a\tb"}, "a b\n"},
        EditCase{"FunctionKeysDoNotEdit", "ab\x1bOP\x1b[15~c\r", {"abc"}, "abc\n"},
        EditCase{"LeftThenInsert", "ab\x1b[Dc\r", {"acb"}, "ab\bcb\bb\n"},
        EditCase{"HomeAndEnd", "bc\x1b[Ha\x1b[Fd\r", {"abcd"}, "bc\b\babc\b\bbcd\n"},
        EditCase{
            "HomeAndEndOfOtherTerminals", "bc\x1b[1~a\x1bOFd\r", {"abcd"}, "bc\b\babc\b\bbcd\n"},
        EditCase{"DeleteUnderTheCursor", "abc\x1b[D\x1b[D\x1b[3~\r", {"ac"}, "abc\b\bc \b\bc\n"},
        EditCase{"DeleteAtTheEndDoesNothing", "ab\x1b[3~\r", {"ab"}, "ab\n"},
        EditCase{"BackspaceInsideTheLine", "abc\x1b[D\x7f\r", {"ac"}, "abc\b\bc \b\bc\n"},
        EditCase{"RightStopsAtTheEnd", "a\x1b[D\x1b[C\x1b[Cb\r", {"ab"}, "a\bab\n"},
        EditCase{"LeftStopsAtTheStart", "a\x1b[D\x1b[Db\r", {"ba"}, "a\bba\ba\n"},
        EditCase{"CursorMovesOverWholeUtf8Characters",
                 "\xc3\xa4"
                 "b\x1b[D\x1b[Dx\r",
                 {"x\xc3\xa4"
                  "b"},
                 "\xc3\xa4"
                 "b\b\bx\xc3\xa4"
                 "b\b\b\xc3\xa4"
                 "b\n"},
        EditCase{"CtrlUInsideTheLineErasesAll", "abc\x1b[D\x15x\r", {"x"}, "abc\b\b\b   \b\b\bx\n"},
        // At the end of each 80-column row a blank and a backspace make the
        // terminal wrap at once; Home then goes up three rows.
        EditCase{"InsertInsideAFullLineIsRefused",
                 std::string(255, 'a') + "\x1b[Hb\r",
                 {std::string(255, 'a')},
                 kTyped255 + "\x1b[3A\r" + std::string(255, 'a') + "\n"},
        EditCase{"UpRecallsTheLineBefore",
                 "one\rtwo\r\x1b[A\x1b[A\r",
                 {"one", "two", "one"},
                 "one\ntwo\ntwo\b\b\bone\n"},
        EditCase{"UpStopsAtTheOldest", "one\r\x1b[A\x1b[A\r", {"one", "one"}, "one\none\n"},
        EditCase{"DownReturnsToTheLineBeingTyped",
                 "one\rdra\x1b[A\x1b[B\r",
                 {"one", "dra"},
                 "one\ndra\b\b\bone\b\b\bdra\n"},
        EditCase{"ALongerRecalledLineIsCleared",
                 "x\rabcdef\x1b[A\r",
                 {"x", "x"},
                 "x\nabcdef\b\b\b\b\b\bx     \b\b\b\b\b\n"},
        EditCase{"BlankLinesAndRepeatsAreNotRecalled",
                 "one\rtwo\rtwo\r\r  \r\x1b[A\x1b[A\r",
                 {"one", "two", "two", "", "  ", "one"},
                 "one\ntwo\ntwo\n\n  \ntwo\b\b\bone\n"},
        EditCase{"ARecalledLineCanBeEdited",
                 "read 0 0 1\r\x1b[A\x7f"
                 "2\r",
                 {"read 0 0 1", "read 0 0 2"},
                 "read 0 0 1\nread 0 0 1\b \b2\n"},
        EditCase{"OtherControlBytesIgnored",
                 "a\x02\x07\x0e"
                 "b\r",
                 {"ab"},
                 "ab\n"},
        EditCase{"CtrlAGoesToTheStartCtrlEToTheEnd",
                 "bc\x01"
                 "a\x05"
                 "d\r",
                 {"abcd"},
                 "bc\b\babc\b\bbcd\n"},
        EditCase{"CtrlKErasesToTheEnd", "abcd\x1b[D\x1b[D\x0bx\r", {"abx"}, "abcd\b\b  \b\bx\n"},
        EditCase{"CtrlWErasesTheWordBefore",
                 "read 0 0  12\x17\x17"
                 "5\r",
                 {"read 0 5"},
                 "read 0 0  12\b\b  \b\b\b\b\b   \b\b\b5\n"},
        EditCase{"CtrlRFindsTheNewestLineHoldingTheText",
                 "read 0 0 1\recho x\rread 5 5 1\r\x12re\x12\r",
                 {"read 0 0 1", "echo x", "read 5 5 1", "read 0 0 1"},
                 "read 0 0 1\necho x\nread 5 5 1\n(reverse-i-search)`': "
                 "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`r': read 5 5 "
                 "1\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-"
                 "search)`re': read 5 5 "
                 "1\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-"
                 "search)`re': read 0 0 "
                 "1\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bread 0 0 1  "
                 "                      \b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\n"},
        EditCase{"ACtrlKeyEndsTheSearchAndActsOnTheLineFound",
                 "echo a\r\x12"
                 "ec\x05"
                 "b\r",
                 {"echo a", "echo ab"},
                 "echo a\n(reverse-i-search)`': "
                 "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`e': echo "
                 "a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`ec'"
                 ": echo a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\becho a       "
                 "                 \b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bb\n"},
        EditCase{"CtrlGLeavesTheSearchForTheLineAsItWas",
                 "echo a\rxy\x12"
                 "ec\x07\r",
                 {"echo a", "xy"},
                 "echo a\nxy\b\b(reverse-i-search)`': "
                 "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`e': echo "
                 "a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`ec'"
                 ": echo a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bxy           "
                 "                 \b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\n"},
        EditCase{"AFailedSearchKeepsTheLastLineFound",
                 "echo a\r\x12"
                 "ecz\r",
                 {"echo a", "echo a"},
                 "echo a\n(reverse-i-search)`': "
                 "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`e': echo "
                 "a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(reverse-i-search)`ec'"
                 ": echo a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b(failed "
                 "reverse-i-search)`ecz': echo "
                 "a\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\becho"
                 " a                                "
                 "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\n"},
        EditCase{"CtrlCAbandonsTheLineForANewOne",
                 "abc\x03"
                 "def\r",
                 {"def"},
                 "abc^C\ndef\n"},
        EditCase{"CtrlLRedrawsTheLineOnAClearedScreen",
                 "ab\x1b[D\x0c"
                 "c\r",
                 {"acb"},
                 "ab\b\x1B[H\x1B[2Jab\bcb\bb\n"},
        EditCase{"PastedCrLfIsOneLineEnd", "one\r\ntwo\r", {"one", "two"}, "one\ntwo\n"},
        EditCase{"EmptyLines", "\r\r", {"", ""}, "\n\n"},
        EditCase{"CtrlDOnEmptyLineEndsInput",
                 "a\r\x04"
                 "b\r",
                 {"a"},
                 "a\n"},
        EditCase{"CtrlDInsideALineIsIgnored",
                 "ab\x04"
                 "c\r",
                 {"abc"},
                 "abc\n"},
        EditCase{"UnfinishedLineAtHangUpIsNotRun", "a\rbc", {"a"}, "a\nbc"},
        EditCase{"LineStopsAtTheLimit",
                 std::string(300, 'a') + "\r",
                 {std::string(255, 'a')},
                 kTyped255 + "\n"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(LineEditorTest, ATestedCursorKeyStaysForTheNextLine) {
  PipeConsole console(true, true);
  console.Type("one\r");
  std::string line;
  ASSERT_TRUE(console->ReadLine(line));
  console.Type("\x1b[A");
  // The test for a key has to read the sequence to know that a key is there. Up must still reach
  // the editor as Up afterwards and recall "one".
  EXPECT_TRUE(console->KeyWaiting());
  console.Type("\r");
  ASSERT_TRUE(console->ReadLine(line));
  EXPECT_EQ(line, "one");
}

TEST(LineEditorTest, CursorKeysCrossTheRowsOfAWrappedLine) {
  // After the prompt, 78 characters fill the row; Left from the next row goes
  // up to the last column of the first, and an insertion there redraws the
  // rest across the row end.
  PipeConsole console(true, true);
  // Written through the console, so the editor starts its line in the third column and knows that
  // 78 more characters fill the row.
  console->Write(">>");
  console.Type(std::string(78, 'x') + "yz" + "\x1b[D\x1b[D\x1b[DQ\r");
  std::string line;
  ASSERT_TRUE(console->ReadLine(line));
  EXPECT_EQ(line, std::string(77, 'x') + "Qxyz");
  // Step by step: the blank and backspace after 78 x's force the wrap, and "yz" lands on the
  // second row. Two Lefts are backspaces; the third goes up one row and 79 columns right, onto the
  // last x. Q takes that place, "x\b" forces the wrap again, "xyz" is the rest and three
  // backspaces return behind Q. Enter writes "xyz" once more to reach the end.
  EXPECT_EQ(console.Shown(), ">>" + std::string(78, 'x') + " \b" + "yz" + "\b\b" +
                                 "\x1b[1A\r\x1b[79C" + "Q" + "x\b" + "xyz" + "\b\b\b" + "xyz\n");
}

TEST(LineEditorTest, ALineThatFillsItsLastRowEndsWithoutAnEmptyRow) {
  PipeConsole console(true, true);
  console->Write(">>");
  console.Type(std::string(78, 'x') + "\r");
  std::string line;
  ASSERT_TRUE(console->ReadLine(line));
  // 2 + 78 = 80 characters fill the row, and the blank and backspace have already moved the cursor
  // to the next one. Enter therefore sends a carriage return alone; a line end would leave an
  // empty row.
  EXPECT_EQ(console.Shown(), ">>" + std::string(78, 'x') + " \b\r");
  EXPECT_EQ(console->CursorRow(), 2);
}

// Tab: the shared part of the completions, a second Tab lists them under
// the line and puts up the prompt again, a single one is taken with a blank.
TEST(LineEditorTest, TabCompletesTheWordBeforeTheCursor) {
  PipeConsole console(true, true);
  // The function gets the text before the cursor and returns whole words, not the missing endings;
  // finding the word that is being completed is its own task.
  console->CompleteWordsWith([](const std::string& before) {
    std::vector<std::string> found;
    // The word starts after the last blank, or at the start of the text when there is none.
    std::string typed =
        before.substr(before.rfind(' ') == std::string::npos ? 0 : before.rfind(' ') + 1);
    // rfind with position 0 matches at the front or not at all, so this keeps the words that begin
    // with what was typed.
    for (const char* word : {"read", "reset", "rm", "dir/"})
      if (std::string(word).rfind(typed, 0) == 0) found.emplace_back(word);
    return found;
  });
  console->Write(">>");
  // After "r" three words fit and share no more than "r", so Tab adds nothing. After "re" the
  // first Tab adds nothing either and the second lists "read" and "reset". "rea" leaves one word,
  // completed with a blank. "d" becomes "dir/", which gets no blank, as Enter follows it directly
  // in the expected line.
  console.Type("r\te\t\ta\tx d\t\r");
  console.EndInput();
  EXPECT_EQ(console.Lines(), (Lines{"read x dir/"}));
  EXPECT_EQ(console.Shown(), ">>re\nread  reset\n>>read x dir/\n");
}

// A terminal without cursor movement gets no escape sequence: not for the
// screen operations, not for progress lines, not for a line that wraps.
TEST(ConsoleOutputTest, APlainTerminalGetsNoEscapeSequence) {
  PipeConsole console(true, true);
  console->SetPlainTerminal(true);
  console->ClearScreen();
  // Column 5 of row 3 is reached from the top left with two line ends and four blanks, the start
  // of the text expected below.
  console->GotoXY(5, 3);
  console->Write("a");
  console->ClearToEndOfLine();
  console->WriteProgress("Reading 10 0 1");
  // A full second later the next progress line is due at once and is not held back.
  fakeNow += 1000;
  console->WriteProgress("Reading 9 0 1");
  console->Write("\n>>");
  // The prompt and 100 characters take 102 cells, so Home has to reach the row above, where a
  // terminal with cursor movement would get an escape sequence. Ctrl-L, the \x0c, is a second key
  // that would otherwise send one.
  console.Type(std::string(100, 'x') + "\x1b[H\x0cy\r");
  console.EndInput();
  EXPECT_EQ(console.Lines(), (Lines{"y" + std::string(100, 'x')}));
  std::string shown = console.Shown();
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // Down by line ends and right by blanks to the place; a shorter progress
  // line covers the longer one's rest with blanks.
  EXPECT_EQ(shown.rfind("\n\n    aReading 10 0 1\rReading 9 0 1 \r\n>>", 0), 0u) << shown;
}

TEST(LineEditorTest, EchoGoesToTheTerminalWhenOutputIsRedirected) {
  // Output to a pipe, input from a terminal: the echo must not land in the
  // redirected output. Here the "terminal" is the input pipe itself, so the
  // output stays empty.
  PipeConsole console(true, false);
  console->Write(">>");
  console.Type("abc\r");
  std::string line;
  ASSERT_TRUE(console->ReadLine(line));
  EXPECT_EQ(line, "abc");
  // The prompt is ordinary output and stays in the redirected stream; just the echo of "abc" is
  // kept out of it.
  EXPECT_EQ(console.Shown(), ">>");
}

TEST(LineEditorTest, ATestedKeyStaysAndStartsTheNextLine) {
  PipeConsole console(true, true);
  EXPECT_FALSE(console->KeyWaiting());
  console.Type("x");
  EXPECT_TRUE(console->KeyWaiting());
  // Asked twice, since the first test must neither use up the key nor forget it. The "x" then has
  // to come before the "yz" typed later.
  EXPECT_TRUE(console->KeyWaiting());
  console.Type("yz\r");
  std::string line;
  ASSERT_TRUE(console->ReadLine(line));
  EXPECT_EQ(line, "xyz");
  EXPECT_FALSE(console->KeyWaiting());
}

// --- Piped lines ---------------------------------------------------------------

struct PipedCase {
  const char* name;
  // A std::string and not a char pointer, because one case holds a NUL byte and gives its length
  // explicitly.
  std::string input;
  Lines lines;
  friend void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }
};

class PipedLinesTest : public testing::TestWithParam<PipedCase> {};

// The same calls as for typed lines, but with neither side a terminal: bytes such as Backspace,
// Tab and Escape are then part of the line and edit nothing.
TEST_P(PipedLinesTest, SplitsAtLineFeeds) {
  PipeConsole console(false, false);
  console.Type(GetParam().input);
  console.EndInput();
  EXPECT_EQ(console.Lines(), GetParam().lines);
  EXPECT_EQ(console.Shown(), "") << "piped input is not echoed";
}

// The limit is 255 characters. Of 300, the last 45 are dropped up to the line feed, so the next
// line is "q" and not the remainder. A carriage return right after 255 characters is still part of
// the line end, and after 256 the extra x goes with it.
INSTANTIATE_TEST_SUITE_P(
    Console, PipedLinesTest,
    testing::Values(
        PipedCase{"Plain", "a\nb\n", {"a", "b"}},
        PipedCase{"CrBeforeLfDropped", "a\r\nb\r\n", {"a", "b"}},
        PipedCase{"LoneCrKept", "a\rb\n", {"a\rb"}},
        PipedCase{"LastLineWithoutLineEnd", "a\nlast", {"a", "last"}},
        PipedCase{"EmptyLines", "\n\n", {"", ""}}, PipedCase{"Nothing", "", {}},
        PipedCase{"NulKept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        PipedCase{"LongLineCutRestThrownAway",
                  std::string(300, 'x') + "\nq\n",
                  {std::string(255, 'x'), "q"}},
        PipedCase{"CrLfAfterLineAtLimit",
                  std::string(255, 'x') + "\r\nq\n",
                  {std::string(255, 'x'), "q"}},
        PipedCase{"LineOfLimitPlusCr", std::string(256, 'x') + "\r\n", {std::string(255, 'x')}},
        PipedCase{"TabsAndEscapesUntouched", "\x1b[A\t\x7f\n", {"\x1b[A\t\x7f"}}),
    [](const testing::TestParamInfo<PipedCase>& info) { return std::string(info.param.name); });

TEST(PipedInputTest, KeyTestReportsNoKeyAndKeyReadTakesTheNextByte) {
  PipeConsole console(false, false);
  console.Type("\x1b[A\x7fy\n");
  console.EndInput();
  // Bytes are waiting in the pipe, yet the answer is no: piped input does not count as a key being
  // pressed. All six bytes are still there for the reads below.
  EXPECT_FALSE(console->KeyWaiting());
  std::vector<int> keys;
  // Stops at a negative value, which stands for the end of input. The arrow sequence arrives as
  // its three separate bytes, since piped keys are not decoded.
  for (int key = console->ReadKey(); key >= 0; key = console->ReadKey()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int>{27, '[', 'A', 127, 'y', '\n'}));
}

TEST(PipedInputTest, KeysAndLinesShareOneStream) {
  PipeConsole console(false, false);
  // ReadKey takes the "y" alone, and ReadLine has to go on with "read 1" even if more was read
  // from the pipe at once. The final "n" has no line end and is still delivered as a key.
  console.Type("yread 1\nn");
  console.EndInput();
  EXPECT_EQ(console->ReadKey(), 'y');
  std::string line;
  ASSERT_TRUE(console->ReadLine(line));
  EXPECT_EQ(line, "read 1");
  EXPECT_EQ(console->ReadKey(), 'n');
  EXPECT_EQ(console->ReadKey(), -1);
  EXPECT_FALSE(console->ReadLine(line));
}

// --- Keys at a terminal --------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string typed;
  // Ordinary keys give one code. Extended keys give two, a 0 and then the key's number, so Up is
  // 0, 72 and takes two calls of ReadKey.
  std::vector<int> keys;
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeyTest, ArriveAsPcKeyCodes) {
  PipeConsole console(true, true);
  console.Type(GetParam().typed);
  console.EndInput();
  std::vector<int> keys;
  // The loop tests for a negative value and not for 0, because 0 is the first code of an extended
  // key.
  for (int key = console->ReadKey(); key >= 0; key = console->ReadKey()) keys.push_back(key);
  EXPECT_EQ(keys, GetParam().keys);
  EXPECT_EQ(console.Shown(), "") << "keys are read without echo";
}

// Terminals send different sequences for the same key, so several spellings lead to one result:
// Home arrives in four forms and is 0, 71 each time. A complete but unknown sequence is swallowed
// whole, which leaves just the "a" in the last case. HighByte has to come back as 225; a
// sign-extended char would be negative and look like the end of input.
INSTANTIATE_TEST_SUITE_P(
    Console, TerminalKeyTest,
    testing::Values(
        KeyCase{"Plain", "aZ1 ", {'a', 'Z', '1', ' '}}, KeyCase{"Enter", "\r", {13}},
        KeyCase{"Backspace", "\x7f\b", {8, 8}}, KeyCase{"Tab", "\t", {9}},
        KeyCase{"HighByte", "\xe1", {0xE1}},
        KeyCase{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        KeyCase{"ApplicationArrows", "\x1bOA\x1bOD", {0, 72, 0, 75}},
        KeyCase{"ModifiedArrow", "\x1b[1;5A", {0, 72}},
        KeyCase{"HomeEnd",
                "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}},
        KeyCase{"InsDelPages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
        KeyCase{"F1toF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        KeyCase{"F1toF4Vt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 59, 0, 60, 0, 61, 0, 62}},
        KeyCase{"LinuxConsoleF1F5", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
        KeyCase{"F5toF12",
                "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
        KeyCase{"ModifiedF1", "\x1b[1;2P", {0, 59}}, KeyCase{"EscapeAtEndOfInput", "\x1b", {27}},
        KeyCase{"EscapeThenKey", "\x1bx", {27, 'x'}}, KeyCase{"EscapeTwice", "\x1b\x1b", {27, 27}},
        KeyCase{"UnknownSequenceIgnored", "\x1b[99~\x1b[2Xa", {'a'}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(TerminalKeyTest, EscapeAloneIsDecidedByAShortWait) {
  PipeConsole console(true, true);
  console.Type("\x1b");  // the input stays open: nothing more comes
  // An Escape may be the start of a longer sequence, and here no end of input settles the
  // question. ReadKey has to stop waiting and return 27 by itself.
  EXPECT_EQ(console->ReadKey(), 27);
  console.Type("q");
  EXPECT_EQ(console->ReadKey(), 'q');
}

TEST(TerminalKeyTest, TheSecondCodeOfAnExtendedKeyIsWaiting) {
  PipeConsole console(true, true);
  console.Type("\x1b[B");
  EXPECT_TRUE(console->KeyWaiting());
  EXPECT_EQ(console->ReadKey(), 0);
  // The pipe is already empty here. The 80 is held inside the console, so a key test that looked
  // at the descriptor alone would miss it.
  EXPECT_TRUE(console->KeyWaiting());
  EXPECT_EQ(console->ReadKey(), 80);
  EXPECT_FALSE(console->KeyWaiting());
}

// --- Output --------------------------------------------------------------------

TEST(ConsoleOutputTest, ScreenOperationsWriteAnsiOnlyToATerminal) {
  PipeConsole terminal(false, true);
  terminal->ClearScreen();
  terminal->Write("a");
  // The arguments are column and row, but the sequence names the row first: GotoXY(5, 3) becomes
  // 3;5.
  terminal->GotoXY(5, 3);
  terminal->ClearToEndOfLine();
  // Places outside the screen are moved to its edge: column 0 becomes 1 and row 99 becomes 25.
  terminal->GotoXY(0, 99);
  EXPECT_EQ(terminal.Shown(),
            "\x1b[H\x1b[2J"
            "a\x1b[3;5H\x1b[K\x1b[25;1H");

  PipeConsole pipe(false, false);
  // With the output a pipe, the three screen operations leave no trace, while text and progress
  // lines still pass.
  pipe->ClearScreen();
  pipe->Write("a");
  pipe->GotoXY(5, 3);
  pipe->ClearToEndOfLine();
  pipe->WriteProgress("Reading 0 0 1");
  EXPECT_EQ(pipe.Shown(), "aReading 0 0 1\r");
}

TEST(ConsoleOutputTest, DeviceTextIsMadeHarmlessOnlyOnATerminal) {
  // The length is given because the text begins with a NUL byte, which would end an ordinary
  // literal at once.
  const std::string bytes("\x00\x1b\x41\x7f\x80\xb0\xe1\xfe\xff\x0a\x0d", 11);
  PipeConsole terminal(false, true);
  terminal->WriteDeviceText(bytes);
  // NUL, Escape, FFh, line feed and carriage return each become a dot, so device text cannot even
  // start a new line. The "A" stays, and the other five bytes turn into glyphs of two or three
  // bytes.
  EXPECT_EQ(terminal.Shown(), "..A\xe2\x8c\x82\xc3\x87\xe2\x96\x91\xc3\x9f\xe2\x96\xa0...");
  PipeConsole pipe(false, false);
  pipe->WriteDeviceText(bytes);
  // A pipe gets the eleven bytes unchanged, so redirected output keeps the device's data exactly.
  EXPECT_EQ(pipe.Shown(), bytes);
}

TEST(ConsoleOutputTest, DeviceTextShowsTheFullCodePage) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  PipeConsole terminal(false, true);
  terminal->WriteDeviceText(all);
  std::string shown = terminal.Shown();
  // Every byte gives one printable glyph: nothing below 32 and no DEL reaches
  // the terminal, and all of 128-254 are distinct multi-byte glyphs.
  for (char c : shown) {
    // Where char is signed, the bytes of a glyph are negative and would fail the test for 32 and
    // above; hence the cast.
    auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 32 && u != 127) << int(u);
  }
  EXPECT_EQ(shown.substr(0, 32), std::string(32, '.'));
  // The 95 characters from 32 to 126 are unchanged. With the 32 dots before them they take 127
  // bytes, which is why the glyph for 7Fh starts at offset 127.
  EXPECT_EQ(shown.substr(32, 95), all.substr(32, 95));
  EXPECT_EQ(shown.substr(127, 3), "\xe2\x8c\x82");  // 7Fh, the code page's house
  EXPECT_EQ(shown.back(), '.');
}

TEST(ConsoleOutputTest, OutputWaitsInTheBufferUntilAFlushOrAnInput) {
  PipeConsole console(false, false);
  console->Write("banner\n");
  // Looks with Written(), since Shown() would flush and the check would prove nothing.
  EXPECT_EQ(console.Written(), "");
  console->KeyWaiting();
  EXPECT_EQ(console.Written(), "") << "a key test is no flush";
  // The banner was written at time 0, so it is now exactly 100 ms old and the next key test sends
  // it.
  fakeNow = 100;
  console->KeyWaiting();
  EXPECT_EQ(console.Written(), "banner\n") << "but text waits at most 100 ms";
  console->Write("\r\n>>");
  console.Type("q\n");
  std::string line;
  // No flush is called: ReadLine itself has to send the prompt before it waits for input, or a
  // user would face an empty screen. ReadKey below does the same.
  ASSERT_TRUE(console->ReadLine(line));
  EXPECT_EQ(console.Written(), "banner\n\r\n>>");
  console->Write("key?");
  console.Type("y");
  EXPECT_EQ(console->ReadKey(), 'y');
  EXPECT_EQ(console.Written(), "banner\n\r\n>>key?");
}

TEST(ConsoleOutputTest, CursorRowIsTrackedFromTheText) {
  PipeConsole console(false, true);
  console->ClearScreen();
  EXPECT_EQ(console->CursorRow(), 1);
  console->Write("a\nb\n");
  EXPECT_EQ(console->CursorRow(), 3);
  // A character in the last column leaves the cursor on its row until another one follows. That is
  // why 80 characters stay on row 3 and a line end then leads to row 4, not 5.
  console->Write(std::string(80, 'x'));
  EXPECT_EQ(console->CursorRow(), 3) << "the 80th column is still the same row";
  console->Write("\n");
  EXPECT_EQ(console->CursorRow(), 4);
  console->Write(std::string(81, 'x'));
  EXPECT_EQ(console->CursorRow(), 5) << "the 81st character wraps";
  // A progress line ends with a carriage return and no line end, so the row stays the same.
  console->WriteProgress("Reading 1 2 3");
  EXPECT_EQ(console->CursorRow(), 5);
  console->GotoXY(1, 24);
  EXPECT_EQ(console->CursorRow(), 24);
  // Four line ends from row 24 would give 28; the count stops at 25.
  console->Write("\n\n\n\n");
  EXPECT_EQ(console->CursorRow(), 25) << "the screen scrolls at its last row";
  console->ClearScreen();
  // The columns have to be counted in glyphs. Counted in bytes, these 80 would be 240 and end on
  // row 3.
  console->WriteDeviceText(std::string(80, '\xc4'));  // 80 glyphs of three bytes each
  EXPECT_EQ(console->CursorRow(), 1);
  console->Write("y");
  EXPECT_EQ(console->CursorRow(), 2);
}

// Runs of printable characters move the cursor at once; where one passes the
// last column it wraps at exactly the character the screen wraps at.
TEST(ConsoleOutputTest, CursorRowAfterRunsThatCrossTheLastColumn) {
  struct Case {
    std::string text;
    // The row expected after the text, counted from 1 at the top.
    int row;
  };
  // 79 characters put the cursor into the last column with one cell still free, so whatever is
  // added next tests the edge.
  const std::string x79(79, 'x');
  // Two of the cases traced: 400 characters fill exactly five rows, and the line end then leads to
  // row 6. In x79 with "\bab" the backspace frees a second cell, so a and b end on column 80 of
  // row 1.
  for (const Case& c : {Case{x79 + "a", 1}, Case{x79 + "ab", 2}, Case{std::string(160, 'x'), 2},
                        Case{std::string(161, 'x'), 3}, Case{std::string(400, 'x') + "\n", 6},
                        Case{x79 + "\bab", 1}, Case{x79 + "\tab", 2}, Case{x79 + "\rab", 1},
                        Case{"ab\n" + std::string(81, 'x') + "\rcd", 3},
                        Case{std::string(5, 'x') + "\n" + std::string(90, 'y'), 3},
                        Case{std::string(80, '\x7f') + "a", 2}, Case{x79 + "\xc3\xa9", 1},
                        Case{x79 + "\xc3\xa9" + "a", 2}}) {
    // A new console for each text, so that rows do not add up from one case to the next.
    PipeConsole console(false, true);
    console->ClearScreen();
    console->Write(c.text);
    EXPECT_EQ(console->CursorRow(), c.row) << c.text.size() << " characters";
  }
}

TEST(ProgressTest, EveryLineReachesAPipe) {
  PipeConsole console(false, false);
  // The clock stands at 0 throughout, so a terminal would be shown the first line and hold back
  // the others. A pipe gets all five.
  for (int i = 0; i < 5; ++i) console->WriteProgress("Reading 0 0 " + std::to_string(i));
  EXPECT_EQ(console.Shown(),
            "Reading 0 0 0\rReading 0 0 1\rReading 0 0 2\rReading 0 0 3\rReading 0 0 4\r");
}

TEST(ProgressTest, ATerminalSeesAtMostTenLinesASecondAndAlwaysTheLastOne) {
  PipeConsole console(false, true);
  // At most ten lines a second means that 100 ms have to pass between two of them. Each one shown
  // ends with a clear to the end of the line, which removes the rest of a longer line before it,
  // and a carriage return.
  console->WriteProgress("A");
  EXPECT_EQ(console.Written(), "A\x1b[K\r") << "the first line is shown at once";
  fakeNow = 10;
  console->WriteProgress("B");
  fakeNow = 20;
  // Replaces B, which is never shown: one line at most is waiting, the newest.
  console->WriteProgress("C");
  EXPECT_EQ(console.Written(), "A\x1b[K\r") << "too soon: only the newest line waits";
  // Other text pushes the waiting C out first, though its time has not come. In the opposite
  // order, C would appear after the text it came before.
  console->Write("x\n");
  EXPECT_EQ(console.Shown(), "A\x1b[K\rC\x1b[K\rx\n") << "the waiting line comes before other text";
  fakeNow = 200;
  console->WriteProgress("D");
  EXPECT_EQ(console.Written(), "A\x1b[K\rC\x1b[K\rx\nD\x1b[K\r") << "its time had come";
  // Only 50 ms after D, so E has to wait, and the flush is what brings it out.
  fakeNow = 250;
  console->WriteProgress("E");
  console->Flush();
  EXPECT_EQ(console.Written(), "A\x1b[K\rC\x1b[K\rx\nD\x1b[K\rE\x1b[K\r")
      << "a flush shows the last line";
}

TEST(ProgressTest, AKeyTestShowsALineWhoseTimeHasCome) {
  PipeConsole console(false, true);
  console->WriteProgress("A");
  fakeNow = 50;
  console->WriteProgress("B");
  // At 50 ms B is not yet due. At 150 ms the same call shows it, with no further progress line
  // needed: a key test also gives the console a chance to look at the clock.
  console->KeyWaiting();
  EXPECT_EQ(console.Written(), "A\x1b[K\r");
  fakeNow = 150;
  console->KeyWaiting();
  EXPECT_EQ(console.Written(), "A\x1b[K\rB\x1b[K\r");
}

TEST(ProgressTest, ScreenOperationsAndInputComeAfterTheWaitingLine) {
  PipeConsole console(true, true);
  console->WriteProgress("A");
  fakeNow = 1;
  console->WriteProgress("B");
  // B is still waiting at 1 ms and has to go out before the clear; otherwise the clear would act
  // on the screen without it and B would turn up later.
  console->ClearToEndOfLine();
  EXPECT_EQ(console.Shown(), "A\x1b[K\rB\x1b[K\r\x1b[K");
  fakeNow = 2;
  console->WriteProgress("C");
  console.Type("k");
  EXPECT_EQ(console->ReadKey(), 'k');
  // Written() does not flush, so C can be here only because ReadKey sent it before taking the key.
  EXPECT_EQ(console.Written(), "A\x1b[K\rB\x1b[K\r\x1b[KC\x1b[K\r");
}

}  // namespace
