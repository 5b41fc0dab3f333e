/*
 * Feeds lists of words to the option parser and checks the ToolOptions, or the refusal text, that
 * comes back. The parsing tests go through Parse, which builds an argv, installs the check for
 * --drive and calls ParseOptions. Refused command lines are BadCase rows run by one parameterised
 * test. Other tests walk the option table itself, so a new row is tried against the parse, the
 * help text and OptionArguments without a test of its own. The round trips parse, write back and
 * parse again, then compare the two ToolOptions.
 */
#include "options/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/emulation.h"
#include "options/option_table.h"
#include "platform/files/report_files.h"

namespace {

// The check start-up gives the options: the emulator's reading of --drive.
bool CheckDrive(const std::string& value, std::string& error) {
  // The parsed drive is thrown away; only the verdict and the text in error go back, so a bad
  // location or geometry is refused while the options are read.
  EmulatedDriveConfig drive;
  return ParseDriveOption(value, drive, error);
}

// Runs ParseOptions over a copy of the words, as getopt rearranges argv.
bool Parse(std::vector<std::string> words, ToolOptions& options, std::string& error) {
  // The program's name goes in first because getopt starts reading at argv[1]. It must be there
  // before the pointers are taken: inserting moves the strings, and a pointer taken from data()
  // earlier could end up at the wrong text or at freed memory.
  words.insert(words.begin(), "vata");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // argv ends in a null pointer as main's does, but argc leaves it out: the single word -c gives
  // an argc of 2 and three pointers.
  argv.push_back(nullptr);
  // Installed on each call, so a test run alone through a filter has the --drive check as well.
  SetDriveValueCheck(CheckDrive);
  return ParseOptions(static_cast<int>(words.size()), argv.data(), options, error);
}

TEST(OptionsTest, DefaultsWithoutOptions) {
  ToolOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, options, error));
  EXPECT_FALSE(options.CommandMode);
  // 1 is the value without --access; --access=ports gives 0, as the next test shows.
  EXPECT_EQ(options.AccessMode, 1);
  EXPECT_EQ(options.StartupScript, "");
  EXPECT_FALSE(options.HostPorts);
  EXPECT_TRUE(options.Emulation.SocketServicesInstalled);
  EXPECT_EQ(options.Emulation.Adapters, 1);
  EXPECT_EQ(options.Emulation.SocketsPerAdapter, 2);
  EXPECT_TRUE(options.Emulation.Drives.empty());
  EXPECT_FALSE(options.LockPatternGiven);
}

TEST(OptionsTest, ValuesAfterAnEqualsSignOrAsTheNextWord) {
  // Both spellings must give the same result. The access mode and the two numbers differ from
  // their defaults (1, one adapter, two sockets), so a skipped value shows; --ports=emulated keeps
  // the default and only proves that the word is accepted.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--access=ports", "--sockets=3", "--adapters=0",
                                 "--ports=emulated"},
        std::vector<std::string>{"--access", "ports", "--sockets", "3", "--adapters", "0",
                                 "--ports", "emulated"}}) {
    ToolOptions options;
    std::string error;
    ASSERT_TRUE(Parse(words, options, error)) << error;
    EXPECT_EQ(options.AccessMode, 0);
    EXPECT_EQ(options.Emulation.SocketsPerAdapter, 3);
    EXPECT_EQ(options.Emulation.Adapters, 0);
    EXPECT_FALSE(options.HostPorts);
  }
}

TEST(OptionsTest, TheScriptMayStandAnywhereAndDashDashEndsTheOptions) {
  ToolOptions options;
  std::string error;
  // The script comes first, yet the words behind it still count as options: the parse does not
  // stop at the first word that is not one.
  ASSERT_TRUE(Parse({"test.scr", "-c", "--no-socket-services"}, options, error)) << error;
  EXPECT_EQ(options.StartupScript, "test.scr");
  EXPECT_TRUE(options.CommandMode);
  EXPECT_FALSE(options.Emulation.SocketServicesInstalled);

  // A second ToolOptions, so the script and flags of the first parse cannot pass for this one's.
  // Behind "--" even the name of a real option is taken as the script.
  ToolOptions dashed;
  ASSERT_TRUE(Parse({"--", "--help"}, dashed, error)) << error;
  EXPECT_EQ(dashed.StartupScript, "--help");
  EXPECT_FALSE(dashed.ShowHelp);
}

TEST(OptionsTest, LockPatternTakesFiveBytesInAnyOfThreeNotations) {
  ToolOptions options;
  std::string error;
  // Hexadecimal after 0x or $, and decimal, may be mixed in one pattern, with letters in either
  // case: $a5 is 165 and 0XfE is 254. As 0 is a valid byte, LockPatternGiven and not the bytes
  // tells that a pattern was given.
  ASSERT_TRUE(Parse({"--lock-pattern=0x01,$a5,255,0XfE,0"}, options, error)) << error;
  EXPECT_TRUE(options.LockPatternGiven);
  const uint8_t expected[5] = {0x01, 0xA5, 0xFF, 0xFE, 0x00};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(options.LockPattern[i], expected[i]) << i;
}

TEST(OptionsTest, DrivesAreCollectedInOrder) {
  ToolOptions options;
  std::string error;
  // Both spellings of the value join one list. The text is kept whole, location included;
  // CheckDrive judges it but hands no parsed form back.
  ASSERT_TRUE(Parse({"--drive", "master=a.img", "--drive=socket2=b.img"}, options, error)) << error;
  ASSERT_EQ(options.Emulation.Drives.size(), 2u);
  EXPECT_EQ(options.Emulation.Drives[0], "master=a.img");
  EXPECT_EQ(options.Emulation.Drives[1], "socket2=b.img");
}

TEST(OptionsTest, ShortFormsOfHelpAndVersion) {
  for (const char* word : {"-h", "--help"}) {
    ToolOptions options;
    std::string error;
    ASSERT_TRUE(Parse({word}, options, error)) << error;
    EXPECT_TRUE(options.ShowHelp) << word;
    EXPECT_FALSE(options.ShowVersion) << word;
  }
  for (const char* word : {"-V", "--version"}) {
    ToolOptions options;
    std::string error;
    ASSERT_TRUE(Parse({word}, options, error)) << error;
    EXPECT_TRUE(options.ShowVersion) << word;
    EXPECT_FALSE(options.ShowHelp) << word;
  }
}

TEST(OptionsTest, ExecuteLinesAreCollectedInOrderWithTheirSpaces) {
  ToolOptions options;
  std::string error;
  // Covers four ways to hand over a line: the next word after -e, an equals sign, text joined to
  // the letter as in -equit 4, and the next word after --execute. That last word is empty and
  // still counts as a line.
  ASSERT_TRUE(Parse(
      {"-e", "read 0 0 1 1 mbr.bin", "--execute=echo  two", "-c", "-equit 4", "--execute", ""},
      options, error))
      << error;
  EXPECT_EQ(options.ExecuteLines,
            (std::vector<std::string>{"read 0 0 1 1 mbr.bin", "echo  two", "quit 4", ""}));
  EXPECT_TRUE(options.CommandMode);
  EXPECT_FALSE(options.PrintIdentify);

  ToolOptions identify;
  // --identify goes together with a setting such as --access, while -e or a script beside it is
  // refused in the cases below.
  ASSERT_TRUE(Parse({"--identify", "--access=ports"}, identify, error)) << error;
  EXPECT_TRUE(identify.PrintIdentify);
  EXPECT_TRUE(identify.ExecuteLines.empty());
}

// One refused command line, without the program's name, and a piece of the message it must give.
// The piece is searched for, so it need hold only what the case wants to pin down.
struct BadCase {
  std::vector<std::string> words;
  const char* errorPart;
  // GoogleTest finds this friend through the type of its argument and shows the words of a failing
  // case; without it the struct would be printed as raw bytes.
  friend void PrintTo(const BadCase& c, std::ostream* os) {
    for (const std::string& w : c.words) *os << w << ' ';
  }
};

// Holds no state; it lets one test body serve several INSTANTIATE blocks, whose prefixes keep the
// case names apart.
class BadOptionsTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadOptionsTest, AreRefusedWithAMessage) {
  ToolOptions options;
  std::string error;
  EXPECT_FALSE(Parse(GetParam().words, options, error));
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// Many of these come close to a valid value: Ports for ports, +1 for 1, 256 sockets, or a lock
// pattern with one byte too few, one too many, an empty place, or 0x100, which is 256 and does not
// fit a byte. For --map the ending needs its dot and must close the name, so svg and dir/.svg/m
// are both refused. Others are pairs that exclude each other, or an option without the one it
// belongs to.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionsTest,
    testing::Values(
        BadCase{{"--bogus"}, "unknown option '--bogus'"}, BadCase{{"-z"}, "unknown option '-z'"},
        BadCase{{"a", "b"}, "only one start-up script"},
        BadCase{{"--access=Ports"}, "--access must be socket or ports"},
        BadCase{{"--access"}, "'--access' needs a value"},
        BadCase{{"--ports=hosts"}, "--ports must be emulated or host"},
        BadCase{{"--adapters=x"}, "--adapters must be a number"},
        BadCase{{"--adapters=+1"}, "--adapters must be a number"},
        BadCase{{"--sockets=256"}, "--sockets must be a number"},
        BadCase{{"--sockets="}, "--sockets must be a number"},
        BadCase{{"--lock-pattern=1,2,3,4"}, "--lock-pattern needs five bytes"},
        BadCase{{"--lock-pattern=1,2,3,4,5,6"}, "--lock-pattern needs five bytes"},
        BadCase{{"--lock-pattern=1,2,,4,5"}, "--lock-pattern needs five bytes"},
        BadCase{{"--lock-pattern=1,2,3,4,-1"}, "--lock-pattern needs five bytes"},
        BadCase{{"--lock-pattern=1,2,3,4,0x100"}, "--lock-pattern needs five bytes"},
        BadCase{{"--ports=host", "--drive", "master=a.img"}, "cannot be used with --ports=host"},
        BadCase{{"--report="}, "--report needs a file name"},
        BadCase{{"--map", ""}, "--map needs a file name"},
        BadCase{{"--map=m.png"},
                "--map draws an SVG map and needs a name ending in .svg, not 'm.png'"},
        BadCase{{"--map", "svg"}, "needs a name ending in .svg"},
        BadCase{{"--map=dir/.svg/m"}, "needs a name ending in .svg"},
        BadCase{{"--bad-sectors"}, "'--bad-sectors' needs a value"},
        BadCase{{"--report=a", "--bad-sectors=a"}, "need different files, not 'a' twice"},
        BadCase{{"--map=m.svg", "--bad-sectors=m.svg"}, "need different files"},
        BadCase{{"-e"}, "'-e' needs a value"}, BadCase{{"--execute"}, "'--execute' needs a value"},
        BadCase{{"-e", "q", "test.scr"}, "cannot be given together"},
        BadCase{{"--identify", "-e", "q"}, "--identify prints the IDENTIFY data"},
        BadCase{{"--identify", "test.scr"}, "--identify prints the IDENTIFY data"},
        BadCase{{"--health=xml"}, "--health takes text or json, not 'xml'"},
        BadCase{{"--health", "--identify"}, "--health prints the card's health and ends"},
        BadCase{{"--heal", "--surface-test"}, "--heal prints the card's health and ends"},
        BadCase{{"--health", "-e", "q"}, "--health prints the card's health and ends"},
        BadCase{{"--surface-test", "--zone-size=0"}, "--zone-size must be a number of sectors"},
        BadCase{{"--zone-size=64"}, "--zone-size belongs to --surface-test"}));

// Backups, restores, ranges, resume and progress: what each belongs to and
// what it takes.
INSTANTIATE_TEST_SUITE_P(
    CopiesAndRanges, BadOptionsTest,
    testing::Values(
        BadCase{{"--backup="}, "--backup needs a file name"},
        BadCase{{"--backup=a", "--restore=b"}, "--backup and --restore cannot be given together"},
        BadCase{{"--back=a", "--surface-test"}, "--back copies the card and ends"},
        BadCase{{"--restore=a", "-c"}, "--restore copies the card and ends"},
        BadCase{{"--backup=a", "--drive=socket1=a.img", "--drive=socket2=b.img"},
                "--backup copies one card"},
        BadCase{{"--backup=a", "--repair"}, "--repair belongs to --surface-test"},
        BadCase{{"--force-size"}, "--force-size belongs to --restore"},
        BadCase{{"--backup=a", "--force-size"}, "--force-size belongs to --restore"},
        BadCase{{"--first-sector=1"}, "--first-sector belongs to --surface-test, --backup or"},
        BadCase{{"--last=1", "-c"}, "--last belongs to --surface-test, --backup or --restore"},
        BadCase{{"--backup=a", "--first-sector=-1"}, "--first-sector must be a sector number"},
        BadCase{{"--backup=a", "--first-sector=0x10"}, "--first-sector must be a sector number"},
        BadCase{{"--backup=a", "--last-sector=999999999999999999"},
                "--last-sector must be a sector number"},
        BadCase{{"--backup=a", "--first-sector=5", "--last-sector=4"},
                "--first-sector=5 comes after --last-sector=4"},
        BadCase{{"--resume=r.json"}, "--resume belongs to --surface-test"},
        BadCase{{"--resume="}, "--resume needs the file name of a surface test's report"},
        BadCase{{"--surface-test", "--resume=r.json", "--last-sector=9"},
                "--last-sector cannot be given with --resume"},
        BadCase{
            {"--surface-test", "--resume=r.json", "--drive=socket1=a.img", "--drive=socket2=b.img"},
            "--resume goes on with the test of one card"},
        BadCase{{"--progress=line"}, "--progress must be lines, bar or none, not 'line'"}));

// Every refusal names the option as it was typed: with a value it does not
// take, abbreviated, or as one letter of a group of short options.
INSTANTIATE_TEST_SUITE_P(
    AsTyped, BadOptionsTest,
    testing::Values(BadCase{{"--help=1"}, "option '--help=1' takes no value"},
                    BadCase{{"--command=yes"}, "option '--command=yes' takes no value"},
                    BadCase{{"--com=yes"}, "option '--com=yes' takes no value"},
                    BadCase{{"--bogus=1"}, "unknown option '--bogus=1'"},
                    BadCase{{"--a=x"}, "option '--a=x' is ambiguous"},
                    BadCase{{"--acc=x"}, "--acc must be socket or ports, not 'x'"},
                    BadCase{{"--acc", "x"}, "--acc must be socket or ports, not 'x'"},
                    BadCase{{"--port=hosts"}, "--port must be emulated or host"},
                    BadCase{{"--adap=x"}, "--adap must be a number"},
                    BadCase{{"--sock=999"}, "--sock must be a number"},
                    BadCase{{"--lock=1"}, "--lock needs five bytes"},
                    BadCase{{"--sock"}, "'--sock' needs a value"},
                    BadCase{{"--dri=x"}, "--dri needs LOCATION=IMAGE"},
                    BadCase{{"--dri", "master=a.img,geometry=0/0/0"}, "--dri: geometry must be"},
                    BadCase{{"--port=host", "--dr", "master=a.img"},
                            "--dr places emulated drives; it cannot be used with --port=host"},
                    BadCase{{"--exec=q", "a.scr"},
                            "--exec lines and a start-up script cannot be given together"},
                    BadCase{{"--ident", "-e", "q"}, "--ident prints the IDENTIFY data and ends"},
                    BadCase{{"--repo="}, "--repo needs a file name"},
                    BadCase{{"-cz"}, "unknown option '-z'"},
                    BadCase{{"--access=ports", "-zc"}, "unknown option '-z'"},
                    // Found by the option fuzzer: a byte above 127 in a group of
                    // short options was reported as the program's own name.
                    BadCase{{"-c\xcb"
                             "e"},
                            "unknown option '-\xcb'"}));

TEST(OptionsTest, AnAmbiguousAbbreviationNamesTheOptionsItCouldMean) {
  ToolOptions options;
  std::string error;
  // --access and --adapters both begin with --a, so the refusal has to offer both. A few letters
  // more settle it: --acc and --adap are understood in the cases above.
  EXPECT_FALSE(Parse({"--a=x"}, options, error));
  EXPECT_NE(error.find("--access"), std::string::npos) << error;
  EXPECT_NE(error.find("--adapters"), std::string::npos) << error;
}

// getopt's arrays come from the rows: every option, by its whole name and
// by its letter, is known to the parse, and one that takes no value refuses
// one. A value error may follow; "unknown" or "ambiguous" may not.
TEST(OptionsTest, EveryRowIsAnOptionTheParseKnows) {
  const OptionTable table = OptionRows();
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GT(table.Count, 0u);
  for (size_t i = 0; i < table.Count; ++i) {
    const OptionRow& row = table.Rows[i];
    // A Letter of 0 means there is no short form, and only the long name is tried.
    std::vector<std::vector<std::string>> spellings = {{std::string("--") + row.Name}};
    if (row.Letter != 0) spellings.push_back({std::string("-") + row.Letter});
    for (std::vector<std::string> words : spellings) {
      // The value x is wrong for some options, such as --access, which is why the result of the
      // parse is not looked at. Rows that do not require a value get none, and must not ask for
      // one.
      if (row.Value == OptionValue::Required) words.push_back("x");
      ToolOptions options;
      std::string error;
      Parse(words, options, error);
      EXPECT_EQ(error.find("unknown option"), std::string::npos) << words[0] << ": " << error;
      EXPECT_EQ(error.find("ambiguous"), std::string::npos) << words[0] << ": " << error;
      EXPECT_EQ(error.find("needs a value"), std::string::npos) << words[0] << ": " << error;
    }
    // The value is joined with an equals sign because a separate word would be read as the
    // start-up script, not as a value of the option.
    if (row.Value == OptionValue::None) {
      ToolOptions options;
      std::string error;
      EXPECT_FALSE(Parse({std::string("--") + row.Name + "=1"}, options, error)) << row.Name;
      EXPECT_NE(error.find("takes no value"), std::string::npos) << row.Name << ": " << error;
    }
  }
}

// Every row shows in --help: its names at column 2 or 6, its first line of
// text at column 29 beside them or on the next line, and no line wider than
// 79 columns.
TEST(OptionsTest, EveryRowShowsInTheHelpInItsColumns) {
  const std::string usage = OptionsUsage();
  const OptionTable table = OptionRows();
  for (size_t i = 0; i < table.Count; ++i) {
    const OptionRow& row = table.Rows[i];
    // Both beginnings are six characters wide, a letter with its dash and comma or six spaces, so
    // the long names line up.
    std::string names = row.Letter != 0 ? std::string("  -") + row.Letter + ", " : "      ";
    names += std::string("--") + row.Name + row.Shown;
    const std::string help(row.Help);
    const std::string first = help.substr(0, help.find('\n'));
    // Pads the names to column 29: 20 characters get 9 spaces. std::min keeps the unsigned
    // subtraction from wrapping when the names are longer. The line breaks at both ends make the
    // match a whole line and not a piece of another one.
    const bool beside =
        usage.find("\n" + names + std::string(29 - std::min<size_t>(names.size(), 29), ' ') +
                   first + "\n") != std::string::npos;
    const bool under =
        usage.find("\n" + names + "\n" + std::string(29, ' ') + first + "\n") != std::string::npos;
    EXPECT_TRUE(beside || under) << names;
  }
  for (size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    // The difference leaves the line break out, so 79 characters pass and 80 fail.
    EXPECT_LT(end - start, 80u) << usage.substr(start, end - start);
  }
}

// Each row's option written back by OptionArguments (the workers' command
// line): its example (on its row) parsed, written and parsed again gives the
// same ToolOptions, and it changes what its needs alone give, so a row whose
// writer forgets its field fails here. A row without an example fails too.
struct RoundTripCase {
  const char* row;
  std::vector<std::string> context;  // what the option needs beside it
  std::vector<std::string> option;
};

// The surface test's files, whose rows are made from the formats' rows: a
// name with %n, a value in a word of its own, an ending in capitals. Any
// other format's file is named as its row wants it.
const RoundTripCase kReportRoundTrips[] = {
    {"report", {"--surface-test"}, {"--report=r %n.json"}},
    {"bad-sectors", {"--surface-test"}, {"--bad-sectors", "bad.txt"}},
    {"map", {"--surface-test"}, {"--map=m.SVG"}},
};

// Splits an example at its line breaks, so a word may hold spaces: -e, a line break and quit 3
// give the two words "-e" and "quit 3". A null or empty text gives no words, and a line break at
// the end would add an empty last one.
std::vector<std::string> ExampleWords(const char* text) {
  std::vector<std::string> words;
  if (text == nullptr || *text == '\0') return words;
  for (const char* at = text;; ++at) {
    const char* end = std::strchr(at, '\n');
    words.emplace_back(at, end != nullptr ? end : at + std::strlen(at));
    if (end == nullptr) break;
    // at stays on the line break here; the loop's ++at then steps to the next word.
    at = end;
  }
  return words;
}

// Quotes the words so that spaces and empty words show in a failure message. The quotes also keep
// text from being empty after the first word, so the separating space comes even when that word
// was empty.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + ("'" + word + "'");
  return text;
}

TEST(OptionsTest, EveryRowIsWrittenBackAsItWasRead) {
  const OptionTable table = OptionRows();
  for (size_t i = 0; i < table.Count; ++i) {
    const OptionRow& row = table.Rows[i];
    ASSERT_NE(row.Parse, nullptr) << "--" << row.Name << " has no parse";
    ASSERT_NE(row.Write, nullptr) << "--" << row.Name << " has no writer";
    // The case is looked for in three places in turn: the row's own example, kReportRoundTrips,
    // then one made from kReportFormats. rowCase is filled in even when Example is null, which
    // ExampleWords allows, but found then stays null and the search goes on.
    RoundTripCase rowCase{row.Name, ExampleWords(row.ExampleNeeds), ExampleWords(row.Example)};
    const RoundTripCase* found = row.Example != nullptr ? &rowCase : nullptr;
    for (const RoundTripCase& c : kReportRoundTrips)
      if (found == nullptr && std::string(c.row) == row.Name) found = &c;
    // A surface test's file without a case of its own is named as its row
    // wants it.
    RoundTripCase reportCase;
    // format.Option holds the name with its dashes, unlike row.Name, so they are added before
    // comparing. A format whose Ending is null gets plain "file" as its file name.
    for (const ReportFormatRow& format : kReportFormats) {
      const std::string name = std::string("--") + row.Name;
      if (found != nullptr || name != format.Option) continue;
      reportCase = {row.Name,
                    {"--surface-test"},
                    {name + "=file" + (format.Ending != nullptr ? format.Ending : "")}};
      // reportCase is declared outside this loop because found still points at it afterwards.
      found = &reportCase;
    }
    ASSERT_NE(found, nullptr) << "--" << row.Name << " has no example on its row";
    std::vector<std::string> words = found->context;
    words.insert(words.end(), found->option.begin(), found->option.end());
    ToolOptions read, again;
    std::string error;
    ASSERT_TRUE(Parse(words, read, error)) << Joined(words) << ": " << error;
    // The options are compared and not the words, since the written line may spell the same thing
    // differently, for example a byte in another notation.
    const std::vector<std::string> written = OptionArguments(read);
    ASSERT_TRUE(Parse(written, again, error)) << Joined(written) << ": " << error;
    EXPECT_EQ(again, read) << Joined(words) << " was written as " << Joined(written);
    ToolOptions contextOnly;
    // The needs alone may not be a valid command line, and then this comparison is skipped.
    // Otherwise the option must have changed a field: if it had not, the round trip above would
    // pass even with a writer that ignores it.
    if (Parse(found->context, contextOnly, error)) {
      EXPECT_NE(contextOnly, read) << Joined(found->option) << " changed nothing";
    }
  }
}

// Every field at once, and the start-up script after "--" (a name that
// begins with '-' stays a name).
TEST(OptionsTest, AllOptionsAndTheScriptAreWrittenBackTogether) {
  // Split over several lines because not everything may stand together: -e lines and a script
  // exclude each other. The last line also carries an empty -e line, which must not get lost in
  // writing.
  const std::vector<std::vector<std::string>> lines = {
      {"--access=ports", "--no-socket-services", "--adapters=2", "--sockets=4",
       "--drive=master=a.img", "--lock-pattern=1,2,3,4,5", "--block-size=4096", "--surface-test",
       "--repair", "--batch=1", "-q", "--report=r.json", "--bad-sectors=b.txt", "--map=m.svg"},
      {"-c", "--device=/dev/sdx", "--others-may-hold", "--", "-x.scr"},
      {"-e", "quit 3", "-e", "", "-V", "-h"},
  };
  for (const std::vector<std::string>& words : lines) {
    ToolOptions read, again;
    std::string error;
    ASSERT_TRUE(Parse(words, read, error)) << Joined(words) << ": " << error;
    const std::vector<std::string> written = OptionArguments(read);
    ASSERT_TRUE(Parse(written, again, error)) << Joined(written) << ": " << error;
    EXPECT_EQ(again, read) << Joined(words) << " was written as " << Joined(written);
  }
  ToolOptions script;
  std::string error;
  ASSERT_TRUE(Parse({"--", "-x.scr"}, script, error)) << error;
  // Here the words themselves matter: without "--" in front, -x.scr would be read as a group of
  // short options.
  EXPECT_EQ(OptionArguments(script), (std::vector<std::string>{"--", "-x.scr"}));
  EXPECT_TRUE(OptionArguments(ToolOptions{}).empty());
}

TEST(OptionsTest, SurfaceTestFilesAreKeptAndShownInTheHelp) {
  ToolOptions options;
  std::string error;
  // The ending is accepted in capitals. The file names are also taken without --surface-test,
  // unlike --zone-size, which is refused alone.
  ASSERT_TRUE(Parse({"--map=M.SVG"}, options, error)) << error;
  // Parses into the same ToolOptions again, so m.svg has to replace the M.SVG kept from the line
  // before.
  ASSERT_TRUE(Parse({"--report=r.json", "--bad-sectors", "bad.txt", "--map=m.svg"}, options, error))
      << error;
  EXPECT_EQ(options.Reports[ReportFormat::Json], "r.json");
  EXPECT_EQ(options.Reports[ReportFormat::BadSectors], "bad.txt");
  EXPECT_EQ(options.Reports[ReportFormat::Map], "m.svg");
  for (const char* option : {"--report=FILE", "--bad-sectors=FILE", "--map=FILE.svg"})
    EXPECT_NE(OptionsUsage().find(option), std::string::npos) << option;
}

}  // namespace

// -q for the menu is refused, named as typed, and as '-q' inside a group of
// letters, where argv does not yet show its token; whatever runs and ends
// takes it.
TEST(OptionsTest, QuietIsRefusedOnlyForTheMenu) {
  // The message after the name as typed. It is compared in full below, so a change of the wording
  // has to be made here too.
  const char* const kRefusal =
      " leaves out the banner and the progress of -e lines, a script, -c, --identify, "
      "--surface-test, --backup and --restore; the menu has no quiet form";
  // The second part is how the message must begin: a -q that is a word of its own appears bare,
  // one inside the group -qq in quotes. A drive alone does not make a run that ends, so -q is
  // refused beside it.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"-q"}, "-q"},
      {{"-qq"}, "'-q'"},
      {{"--drive", "socket1=a.img", "-q"}, "-q"},
      {{"--qui"}, "--qui"},
  };
  for (const auto& [words, typed] : refused) {
    ToolOptions options;
    std::string error;
    EXPECT_FALSE(Parse(words, options, error)) << words.back();
    EXPECT_EQ(error, typed + kRefusal) << words.back();
  }
  // In most of these -q comes before the word or letter that permits it, as in -qc, so the refusal
  // has to wait until the whole line is known. -V and --list-devices permit it too, though the
  // message does not list them.
  const std::vector<std::string> taken[] = {
      {"-q", "-e", "id"},       {"-qc"}, {"-q", "script.scr"},     {"-q", "--identify"},
      {"-q", "--surface-test"}, {"-qV"}, {"-q", "--list-devices"},
  };
  for (const auto& words : taken) {
    ToolOptions options;
    std::string error;
    EXPECT_TRUE(Parse(words, options, error)) << words.back() << ": " << error;
    EXPECT_TRUE(options.Quiet) << words.back();
  }
}
