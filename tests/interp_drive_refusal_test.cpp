// What a refused transfer command leaves: nothing on the bus, no file
// touched, the address unchanged where the words were refused, and a defined
// LastResult.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "support/drivecmds_fixture.h"

namespace {

const std::string kInvalid = " Invalid Parameter to command \n";

class RefusalTest : public LoggedDriveCommandTest {
 protected:
  void SetUp() override {
    LoggedDriveCommandTest::SetUp();
    Drive.Cylinder = 7;
    Drive.Head = 1;
    Drive.Sector = 5;
    Drive.SectorCount = 2;
    Drive.MultipleCount = 4;
    Interp.LoopCount = 3;
    Drive.LastResult = 0x40;  // what the previous command left
    WriteFile(Path("keep.bin"), std::vector<uint8_t>(1024, 0xA5));
  }
  void RunWithFile(std::string line) {
    size_t at = line.find("FILE");
    if (at != std::string::npos) line.replace(at, 4, Path("keep.bin"));
    Run(line);
  }
};

struct RefusalCase {
  const char* line;
  int lastResult;    // -1: left as it was
  bool loopReset;    // the repeatable commands set LoopCount back to 1
  bool addressKept;  // the words were refused before any was taken
};

class RefusedLineTest : public RefusalTest, public testing::WithParamInterface<RefusalCase> {};

std::string CaseName(const testing::TestParamInfo<RefusalCase>& info) {
  std::string name;
  for (const char* c = info.param.line; *c != 0; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

TEST_P(RefusedLineTest, SendsNothingAndLeavesADefinedResult) {
  const RefusalCase& c = GetParam();
  RunWithFile(c.line);
  EXPECT_EQ(console_.Output(), kInvalid) << c.line;
  EXPECT_TRUE(bus_.Accesses.empty()) << c.line;
  EXPECT_EQ(ReadFile(Path("keep.bin")), std::vector<uint8_t>(1024, 0xA5)) << c.line;
  EXPECT_EQ(Drive.LastResult, c.lastResult < 0 ? 0x40 : c.lastResult) << c.line;
  EXPECT_EQ(Interp.LoopCount, c.loopReset ? 1 : 3) << c.line;
  if (c.addressKept) {
    EXPECT_EQ(Drive.Cylinder, 7) << c.line;
    EXPECT_EQ(Drive.Head, 1) << c.line;
    EXPECT_EQ(Drive.Sector, 5) << c.line;
    EXPECT_EQ(Drive.SectorCount, 2) << c.line;
  }
}

INSTANTIATE_TEST_SUITE_P(CountsAndSectorZero, RefusedLineTest,
                         testing::Values(RefusalCase{"write 0 0 0 1", 0, true, false},
                                         RefusalCase{"write 0 0 0 1 FILE", 0, true, false},
                                         RefusalCase{"write 0 0 1 0 FILE", 0, true, false},
                                         RefusalCase{"write 0 0 1 65", 0, true, false},
                                         RefusalCase{"read 0 0 1 0", 0, true, false},
                                         RefusalCase{"read 0 0 1 65 FILE", 0, true, false},
                                         RefusalCase{"rm 0 0 1 0 FILE", 0, true, false},
                                         RefusalCase{"erase 0 0 0", -1, false, false}),
                         CaseName);

// A word that is given and is not a number is refused in the address and
// count words of the commands that change data; the typo 1O (letter O) would
// otherwise be cylinder 0, where the partition table lives.
INSTANTIATE_TEST_SUITE_P(WordsThatAreNotNumbers, RefusedLineTest,
                         testing::Values(RefusalCase{"write 1O 0 1", 0, true, true},
                                         RefusalCase{"write 0 x 1 1 FILE", 0, true, true},
                                         RefusalCase{"write 0 0 1x", 0, true, true},
                                         RefusalCase{"write 0 0 1 2k FILE", 0, true, true},
                                         RefusalCase{"write 0 0 $G", 0, true, true},
                                         RefusalCase{"format 1O 0", 0, true, true},
                                         RefusalCase{"format 0 h1", 0, true, true},
                                         RefusalCase{"erase 1O 0 1", -1, false, true},
                                         RefusalCase{"erase 0 0 one", -1, false, true},
                                         RefusalCase{"erase 0 - 1", -1, false, true}),
                         CaseName);

TEST_F(RefusalTest, TranslateWithACountPastTheBufferClearsTheResult) {
  Drive.SectorCount = 65;
  Run("tr 0 0 1");
  EXPECT_EQ(console_.Output(), kInvalid);
  EXPECT_TRUE(bus_.Accesses.empty());
  EXPECT_EQ(Drive.LastResult, 0);
}

// Empty words stay what they were: not given, 0 for the head and sector words.
// The file word is a name, not a number. Elsewhere a word that is not a
// number still counts as 0.
TEST_F(RefusalTest, EmptyWordsAndOtherCommandsKeepTheirRule) {
  Drive.TimeoutCount = 1;  // the logging bus never answers; fail fast
  struct Line {
    const char* text;
    bool sends;  // false: stops at its data file
  };
  for (Line line : {Line{"write 2 1 3", true}, Line{"write 2 1 3 1 1O", false},
                    Line{"format 3", true}, Line{"erase 0 0 1", true}, Line{"verify 1O 0 1", true},
                    Line{"read 1O 0 1", true}, Line{"tr 1O 0 1", true}}) {
    console_.ClearOutput();
    bus_.Accesses.clear();
    Interp.LoopCount = 1;
    Run(line.text);
    EXPECT_EQ(console_.Output().find(kInvalid), std::string::npos) << line.text;
    EXPECT_EQ(bus_.Accesses.empty(), !line.sends) << line.text;
  }
  EXPECT_EQ(Drive.Cylinder, 0);  // tr 1O took the word as 0
}

}  // namespace
