#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "interp/command_loop.h"
#include "interp/command_table.h"
#include "interp/help.h"
#include "interp/interp_state.h"
#include "support/test_console.h"

namespace {

const std::string kOverview =
    "   SDP Commands      Variable Commands   Misc. Commands    Buffer Commands\n"
    "   -------------     -----------------   --------------   ---------------\n"
    "\n"
    "      diag              vars                 quit,q            dump,db\n"
    "      id                                     help,h,?          bufofs,bo\n"
    "      wear                                                     loadbuf,lb\n"
    "      read                                                     savebuf,sb\n"
    "      write\n"
    "      dtf\n"
    "      setpor,sp\n"
    "\n"
    " For detailed Information about a command type 'help' and the\n"
    " command e.g. 'help drive'\n";

const std::string kDrivePage =
    "Usage  : 'drive [ 0 | 1 ] '\n"
    "Action : Selects current drive ( 0 = MASTER\t1 = SLAVE).\n"
    "         If no Parameter is specified the current drive is displayed.\n";

const std::string kReadPage =
    "Usage : 'read  [<Cyl> <Head> <Sector> <Count> <Filename>] '\n"
    "Action : Reads <Count> Sectors starting at <Cyl> <Head> <Sector> into \n"
    "         internal Buffer. Buffer Starting Adress is always 0. \n"
    "         If no Parameter is specified the current settings of the\n"
    "         variables Cylinder, Head, Sector and Count are used.\n"
    "         After completion of this command, these vars are updated\n"
    "         to the following sector.\n"
    "         If Filename is specified the read data will be stored in\n"
    "         a file named \"filename\".\n";

const std::string kSavePage =
    "Usage  : 'sb [Filename] [Count] [Buffer Offset]'\n"
    "Action : Saves [Count] bytes from Internal Buffer to [Filename].\n"
    "         If [Count] is not specified the whole Buffer (16384 bytes) is\n"
    "         saved.If [Buffer Offset] is not specified the internal variable\n"
    "         'Buffer Ofs' is used.\n"
    "         WARNING ! Existing file are overwritten.\n";

const std::string kSetPorPage =
    "Usage  : 'sp [Mode]'\n"
    "Action : This command changes the default adressing mode of the SUNDISK to\n"
    "         [Mode] via a SET POR OPTION Command. \n"
    "         If [Mode] = 0 Single Drive Mode is selected.\n"
    "         If [Mode] = 1 Master in Dual Drive mode is selected.\n"
    "         If [Mode] = 2 SLAVE  in Dual Drive mode is selected.\n"
    "         Note that the adress mode will be changed on next RESET\n"
    "         or POWER UP Sequence.\n";

std::string PageOf(uint8_t code) {
  TestConsole console;
  ShowCommandHelp(code);
  return console.Output();
}

std::string HelpCommandOutput(const std::string& line) {
  TestConsole console;
  ResetToolState();
  Interp.CommandLine = line;
  RunCommandLine();
  EXPECT_EQ(Interp.CommandStatus, StatusDone) << line;
  return console.Output();
}

TEST(HelpTest, OverviewIsExact) {
  TestConsole console;
  ShowCommandOverview();
  EXPECT_EQ(console.Output(), kOverview);
}

TEST(HelpTest, PagesAreExact) {
  EXPECT_EQ(PageOf(1), kDrivePage);
  EXPECT_EQ(PageOf(3), kReadPage);
  EXPECT_EQ(PageOf(14), kSavePage);
  EXPECT_EQ(PageOf(15), kSetPorPage);
  EXPECT_EQ(PageOf(5), "Usage  : 'vars'\nAction : Displays Contents of internal variables.\n");
  EXPECT_EQ(PageOf(12), "Usage  : 'reset'\nAction : performs a soft reset to the drive.\n");
}

TEST(HelpTest, EveryCommandCodeHasAPageOfTwoToNineLines) {
  ASSERT_GE(CommandEntries().back().Code, 53);
  for (int code = 1; code <= CommandEntries().back().Code; ++code) {
    std::string page = PageOf(static_cast<uint8_t>(code));
    auto lines = std::count(page.begin(), page.end(), '\n');
    EXPECT_GE(lines, 2) << code;
    EXPECT_LE(lines, 9) << code;
    EXPECT_EQ(page.back(), '\n');
    EXPECT_EQ(page.find("\n\n"), std::string::npos) << "no empty line in page " << code;
    // The first line has two spaces before its colon, except read's; the
    // second begins the action, and every further line is indented by nine.
    EXPECT_EQ(page.rfind(code == 3 ? "Usage : '" : "Usage  : '", 0), 0u) << code;
    size_t second = page.find('\n') + 1;
    EXPECT_EQ(page.compare(second, 9, "Action : "), 0) << code;
    size_t line = page.find('\n', second) + 1;
    for (; line < page.size(); line = page.find('\n', line) + 1)
      EXPECT_EQ(page.compare(line, 9, "         "), 0) << code << ": " << page.substr(line);
    // Every line fits the 80-column screen without wrapping.
    for (size_t start = 0, end; start < page.size(); start = end + 1) {
      end = page.find('\n', start);
      EXPECT_LT(end - start, 80u) << code << ": " << page.substr(start, end - start);
    }
  }
}

// Every keyword's page names that command or the command it is an alias of.
TEST(HelpTest, EveryPageNamesItsCommand) {
  for (const CommandEntry& entry : CommandEntries()) {
    std::string page = PageOf(entry.Code);
    std::string first = page.substr(0, page.find('\n'));
    bool named = false;
    for (const CommandEntry& same : CommandEntries())
      named = named || (same.Code == entry.Code &&
                        first.find("'" + std::string(same.Keyword)) != std::string::npos);
    EXPECT_TRUE(named) << entry.Keyword << ": " << first;
  }
}

TEST(HelpTest, OnlyThePageOfCodeOneHoldsATab) {
  for (int code = 0; code <= 255; ++code) {
    std::string page = PageOf(static_cast<uint8_t>(code));
    auto tabs = std::count(page.begin(), page.end(), '\t');
    EXPECT_EQ(tabs, code == 1 ? 1 : 0) << code;
    for (char c : page) {
      if (c != '\t' && c != '\n') {
        EXPECT_GE(static_cast<unsigned char>(c), 32) << code;
      }
    }
  }
  EXPECT_EQ(kOverview.find('\t'), std::string::npos);
}

// 0, the first code after the last command's, and 255.
TEST(HelpTest, CodesWithoutAPageWriteNothing) {
  const int firstFree = CommandEntries().back().Code + 1;
  ASSERT_LT(firstFree, 255);
  for (int code : {0, firstFree, 255}) EXPECT_EQ(PageOf(static_cast<uint8_t>(code)), "") << code;
}

TEST(HelpTest, DmaCommandsHaveTheirOwnPages) {
  for (const char* command : {"rdma", "wdma"}) {
    const std::string page = HelpCommandOutput(std::string("help ") + command);
    EXPECT_EQ(page.rfind(std::string("Usage  : '") + command + "  [<Cyl> <Head> <Sector>", 0), 0u)
        << page;
    EXPECT_NE(page.find("only through the kernel's pass-through (--device)"), std::string::npos)
        << page;
    EXPECT_EQ(page.find('\t'), std::string::npos);
  }
  EXPECT_NE(HelpCommandOutput("help rdma"), HelpCommandOutput("help wdma"));
}

constexpr uint8_t kOverviewShown = 255;
constexpr uint8_t kNoCommandLine = 0;

struct HelpCommandCase {
  const char* line;
  uint8_t expectedPage;        // a code, kOverviewShown or kNoCommandLine
  const char* noCommand = "";  // the word the line names
  friend void PrintTo(const HelpCommandCase& c, std::ostream* os) { *os << c.line; }
};

class HelpCommandTest : public testing::TestWithParam<HelpCommandCase> {};

TEST_P(HelpCommandTest, ShowsThePageOfTheNamedCommand) {
  const HelpCommandCase& c = GetParam();
  std::string expected =
      c.expectedPage == kOverviewShown
          ? kOverview
          : (c.expectedPage == kNoCommandLine
                 ? " '" + std::string(c.noCommand) +
                       "' is no command, press help <enter> for list of commands\n"
                 : PageOf(c.expectedPage));
  EXPECT_NE(expected, "");
  EXPECT_EQ(HelpCommandOutput(c.line), expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Help, HelpCommandTest,
    testing::Values(HelpCommandCase{"help", kOverviewShown}, HelpCommandCase{"h", kOverviewShown},
                    HelpCommandCase{"?", kOverviewShown},
                    HelpCommandCase{"help  read", kOverviewShown}, HelpCommandCase{"help read", 3},
                    HelpCommandCase{"? vars", 5}, HelpCommandCase{"h drive", 1},
                    HelpCommandCase{"help db", 8}, HelpCommandCase{"help dump", 8},
                    HelpCommandCase{"help lb", 13}, HelpCommandCase{"help loadbuf", 13},
                    HelpCommandCase{"help sb", 14}, HelpCommandCase{"help savebuf", 14},
                    HelpCommandCase{"help loop", 16}, HelpCommandCase{"help help", 38},
                    HelpCommandCase{"help ?", 38}, HelpCommandCase{"help verify", 45},
                    HelpCommandCase{"help menue", 44}, HelpCommandCase{"help tr", 28},
                    HelpCommandCase{"help q", 37}, HelpCommandCase{"help bufofs", 10},
                    HelpCommandCase{"help setpor", 15},
                    HelpCommandCase{"help nosuch", kNoCommandLine, "nosuch"},
                    HelpCommandCase{"help READ", kNoCommandLine, "READ"},
                    HelpCommandCase{"help sp extra words", 15}));

TEST(HelpTest, SharedCodesShareTheirPage) {
  EXPECT_EQ(FindCommand("db"), FindCommand("dump"));
  EXPECT_EQ(FindCommand("lb"), FindCommand("loadbuf"));
  EXPECT_EQ(FindCommand("sb"), FindCommand("savebuf"));
  EXPECT_EQ(HelpCommandOutput("help db"), HelpCommandOutput("help dump"));
  EXPECT_EQ(HelpCommandOutput("help bo"), HelpCommandOutput("help bufofs"));
  EXPECT_EQ(HelpCommandOutput("help sp"), HelpCommandOutput("help setpor"));
  EXPECT_NE(HelpCommandOutput("help db"), "");
}

}  // namespace
