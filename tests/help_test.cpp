#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drive/tool_state.h"
#include "interp/command_loop.h"
#include "interp/command_table.h"
#include "interp/help.h"
#include "support/test_console.h"

namespace {

// Expected output, compared byte for byte: spacing and spelling belong to it. The columns are made
// with blanks, as a later test allows no tab here.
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

// The tab between MASTER and 1 is part of the page, the one tab in all the pages.
const std::string kDrivePage =
    "Usage  : 'drive [ 0 | 1 ] '\n"
    "Action : Selects current drive ( 0 = MASTER\t1 = SLAVE).\n"
    "         If no Parameter is specified the current drive is displayed.\n";

// The single blank before the first colon is the exception the layout test makes for code 3.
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

// A console of its own for each call keeps earlier output out of the returned page. An empty
// string means the code has no page.
std::string PageOf(uint8_t code) {
  TestConsole console;
  ShowCommandHelp(code);
  return console.Output();
}

// The state is reset first and the line stored afterwards, so the reset cannot wipe it. StatusDone
// is expected even where the word names no command, since help then reports that itself.
std::string HelpCommandOutput(const std::string& line) {
  TestConsole console;
  ResetToolState();
  Tool.CommandLine = line;
  RunCommandLine();
  EXPECT_EQ(Tool.CommandStatus, StatusDone) << line;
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

TEST(HelpTest, EveryCodeFromOneToFifteenHasAPageOfTwoToNineLines) {
  for (int code = 1; code <= 15; ++code) {
    std::string page = PageOf(static_cast<uint8_t>(code));
    auto lines = std::count(page.begin(), page.end(), '\n');
    EXPECT_GE(lines, 2) << code;
    EXPECT_LE(lines, 9) << code;
    EXPECT_EQ(page.back(), '\n');
    EXPECT_EQ(page.find("\n\n"), std::string::npos) << "no empty line in page " << code;
    // The first line has two spaces before its colon, except read's.
    EXPECT_EQ(page.rfind(code == 3 ? "Usage : '" : "Usage  : '", 0), 0u) << code;
  }
}

// The loop runs from 0 to 255, so codes without a page take part and count no tabs.
TEST(HelpTest, OnlyThePageOfCodeOneHoldsATab) {
  for (int code = 0; code <= 255; ++code) {
    std::string page = PageOf(static_cast<uint8_t>(code));
    auto tabs = std::count(page.begin(), page.end(), '\t');
    EXPECT_EQ(tabs, code == 1 ? 1 : 0) << code;
    for (char c : page) {
      if (c != '\t' && c != '\n') {
        // Through a signed char a byte from 0x80 up would be negative and fail the check.
        EXPECT_GE(static_cast<unsigned char>(c), 32) << code;
      }
    }
  }
  EXPECT_EQ(kOverview.find('\t'), std::string::npos);
}

TEST(HelpTest, CodesWithoutAPageWriteNothing) {
  for (int code : {0, 16, 37, 38, 50, 255})
    EXPECT_EQ(PageOf(static_cast<uint8_t>(code)), "") << code;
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

struct HelpCommandCase {
  const char* line;
  uint8_t expectedPage;  // 0: nothing; 255: the overview
  friend void PrintTo(const HelpCommandCase& c, std::ostream* os) { *os << c.line; }
};

class HelpCommandTest : public testing::TestWithParam<HelpCommandCase> {};

TEST_P(HelpCommandTest, ShowsThePageOfTheNamedCommand) {
  const HelpCommandCase& c = GetParam();
  std::string expected = c.expectedPage == 255 ? kOverview : PageOf(c.expectedPage);
  EXPECT_EQ(HelpCommandOutput(c.line), expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Help, HelpCommandTest,
    testing::Values(HelpCommandCase{"help", 255}, HelpCommandCase{"h", 255},
                    HelpCommandCase{"?", 255}, HelpCommandCase{"help  read", 255},
                    HelpCommandCase{"help read", 3}, HelpCommandCase{"? vars", 5},
                    HelpCommandCase{"h drive", 1}, HelpCommandCase{"help db", 8},
                    HelpCommandCase{"help dump", 8}, HelpCommandCase{"help lb", 13},
                    HelpCommandCase{"help loadbuf", 13}, HelpCommandCase{"help sb", 14},
                    HelpCommandCase{"help savebuf", 14}, HelpCommandCase{"help loop", 0},
                    HelpCommandCase{"help help", 0}, HelpCommandCase{"help nosuch", 0},
                    HelpCommandCase{"help READ", 0}, HelpCommandCase{"help bufofs", 0},
                    HelpCommandCase{"help sp extra words", 15}));

TEST(HelpTest, SharedCodesShareTheirPage) {
  EXPECT_EQ(FindCommand("db"), FindCommand("dump"));
  EXPECT_EQ(FindCommand("lb"), FindCommand("loadbuf"));
  EXPECT_EQ(FindCommand("sb"), FindCommand("savebuf"));
  EXPECT_EQ(HelpCommandOutput("help db"), HelpCommandOutput("help dump"));
  EXPECT_NE(HelpCommandOutput("help db"), "");
}

}  // namespace
