#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "support/drivecmds_fixture.h"

namespace {

using TransferTest = EmulatedDriveTest;

const std::string kInvalid = " Invalid Parameter to command \n";

TEST_F(TransferTest, RepeatedReadAdvancesAndKeepsTheLastBlock) {
  StartDrive();
  Run("loop 3");
  Run("read 0 0 1 2");
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\rReading 0 0 3{EOL}\rReading 0 0 5{EOL}\r\n");
  EXPECT_EQ(Buffer(2), Pattern(4, 2));
  EXPECT_EQ(Drive.Sector, 7);
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_EQ(Drive.LastResult, 0);
}

TEST_F(TransferTest, ReadWithoutWordsUsesTheCurrentAddressAndCount) {
  StartDrive();
  Drive.Cylinder = 1;
  Drive.Head = 1;
  Drive.Sector = 31;
  Drive.SectorCount = 4;
  Run("read");
  EXPECT_EQ(Buffer(4), Pattern(3 * 32 + 30, 4));
  EXPECT_EQ(Drive.Cylinder, 2);
  EXPECT_EQ(Drive.Head, 0);
  EXPECT_EQ(Drive.Sector, 3);
}

TEST_F(TransferTest, ReadInAScriptShowsNoProgress) {
  StartDrive();
  Interp.ScriptActive = true;
  Run("read 0 0 1 1");
  Run("read 9 0 1 1");  // beyond the drive: reported nowhere in a script
  EXPECT_EQ(console_.Output(), "");
  EXPECT_EQ(Drive.LastResult, 0x10);
}

TEST_F(TransferTest, ReadToAFileOfTheRightLength) {
  StartDrive();
  Run("loop 3");
  Run("read 0 0 1 4 " + Path("out.bin"));
  EXPECT_EQ(ReadFile(Path("out.bin")), Pattern(0, 12));
  EXPECT_EQ(Interp.FileName, Path("out.bin"));
  EXPECT_EQ(Drive.LastResult, 0);
}

TEST_F(TransferTest, FailurePartWayStopsAndKeepsItsResult) {
  StartDrive();
  // The third repetition runs past the last cylinder: IDNF.
  Run("loop 5");
  Run("read 2 1 1 32 " + Path("out.bin"));
  EXPECT_EQ(console_.Output(),
            "Reading 2 1 1{EOL}\rReading 3 0 1{EOL}\rReading 3 1 1{EOL}\rReading 4 0 1{EOL}\r\nATA "
            "Error 10\n");
  EXPECT_EQ(ReadFile(Path("out.bin")), Pattern(5 * 32, 96));
  // The clean close of the data file does not turn the failure into success.
  EXPECT_EQ(Drive.LastResult, 0x10);
  EXPECT_EQ(Interp.LoopCount, 1);
}

// timeout 0 waits for nothing: a data request the card raises at once
// still passes (read, id), the write's wait for the card to finish fails,
// and verify keeps its own count.
TEST_F(TransferTest, TimeoutZeroLeavesOnlyTheWaitsThatNeedNoPoll) {
  struct Case {
    const char* line;
    bool timesOut;
  };
  StartDrive();
  Run("timeout 0");
  for (const Case& c : {Case{"read 0 0 1 1", false}, Case{"id", false},
                        Case{"verify 0 0 1 1", false}, Case{"write 0 0 1 1", true}}) {
    console_.ClearOutput();
    Run(c.line);
    EXPECT_EQ(console_.Output().find("Timeout") != std::string::npos, c.timesOut)
        << c.line << ": " << console_.Output();
    EXPECT_EQ(console_.Output().find("ATA Error"), std::string::npos) << c.line;
  }
}

TEST_F(TransferTest, FullDiskIsReportedAndStopsTheRepetitions) {
  StartDrive();
  Run("loop 4");
  Run("read 0 0 1 4 /dev/full");
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\r\nATA Error 65\n");
  EXPECT_EQ(Drive.LastResult, 0x8065);
  EXPECT_EQ(Drive.Sector, 5);
}

TEST_F(TransferTest, DataFileThatCannotBeCreated) {
  StartDrive();
  Run("loop 2");
  Run("read 0 0 1 1 " + folder_);
  EXPECT_EQ(console_.Output(), "\nATA Error 05\n");
  Run("read 0 0 1 1 " + Path("no/such/folder.bin"));
  EXPECT_EQ(Drive.LastResult, 2);
  EXPECT_EQ(Drive.Sector, 1);  // nothing was read
}

struct RefusedCase {
  const char* line;
};

class RefusedCountTest : public EmulatedDriveTest,
                         public testing::WithParamInterface<RefusedCase> {};

// Counts the buffer cannot hold are refused before anything reaches the
// drive or an existing data file is replaced.
TEST_P(RefusedCountTest, NothingIsSentAndNoFileTouched) {
  StartDrive();
  WriteFile(Path("keep.bin"), Pattern(100, 2));
  Interp.LoopCount = 3;
  std::string line = GetParam().line;
  size_t at = line.find("FILE");
  if (at != std::string::npos) line.replace(at, 4, Path("keep.bin"));
  std::vector<uint8_t> before = Image();
  Run(line);
  EXPECT_EQ(console_.Output(), kInvalid);
  EXPECT_EQ(ReadFile(Path("keep.bin")), Pattern(100, 2));
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Interp.LoopCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, RefusedCountTest,
    testing::Values(RefusedCase{"read 0 0 1 0"}, RefusedCase{"read 0 0 1 65 FILE"},
                    RefusedCase{"read 0 0 1 256 FILE"}, RefusedCase{"rm 0 0 1 4 FILE"},
                    RefusedCase{"write 0 0 1 65 FILE"}, RefusedCase{"write 0 0 1 0 FILE"},
                    RefusedCase{"write 0 0 0 1 FILE"}, RefusedCase{"wm 0 0 1 4 FILE"},
                    RefusedCase{"wm 0 0 1 65 FILE"}));

TEST_F(TransferTest, TranslateRefusesACountPastTheBuffer) {
  StartDrive();
  Drive.SectorCount = 65;
  Run("tr 0 0 1");
  EXPECT_EQ(console_.Output(), kInvalid);
  Drive.SectorCount = 64;
  console_.ClearOutput();
  Run("tr 0 0 1");
  EXPECT_NE(console_.Output().find(" Cylinder Head Sector   LBA      Hot Cnt\n"),
            std::string::npos);
}

TEST_F(TransferTest, LoopZeroReadsNothing) {
  StartDrive();
  Run("loop 0");
  Run("read 0 0 1 1");
  EXPECT_EQ(console_.Output(), "\n");
  EXPECT_EQ(Drive.Sector, 1);
  EXPECT_EQ(Interp.LoopCount, 1);
}

TEST_F(TransferTest, LoopCountSurvivesOtherCommands) {
  StartDrive();
  Run("loop 3");
  Run("drive 0");
  Run("vars");
  Run("read 0 0 1 2");
  EXPECT_EQ(Drive.Sector, 7);
}

TEST_F(TransferTest, KeyPressStopsBetweenRepetitionsAndStaysWaiting) {
  StartDrive();
  MenuConsole console;  // the key arrives at the third key test
  console.PressKeysAtPoll(3, "x");
  Run("loop 10");
  Run("read 0 0 1 1");
  EXPECT_EQ(console.Output(), "Reading 0 0 1{EOL}\rReading 0 0 2{EOL}\r\n");
  EXPECT_EQ(Interp.LoopCount, 1);
  console.TypeLine("ead");
  std::string line;
  ASSERT_TRUE(ConsoleReadLine(line));
  EXPECT_EQ(line, "xead");
}

TEST_F(TransferTest, VerifyAdvancesByTheCount) {
  StartDrive();
  Run("loop 2");
  Run("verify 0 0 1 4");
  EXPECT_EQ(console_.Output(), "Verifying 0 0 1{EOL}\rVerifying 0 0 5{EOL}\r\n");
  EXPECT_EQ(Drive.Sector, 9);
  EXPECT_EQ(Drive.LastResult, 0);
}

TEST_F(TransferTest, WriteFromAFileThatRunsOut) {
  StartDrive();
  WriteFile(Path("in.bin"), Pattern(200, 2));
  Run("loop 4");
  Run("write 0 0 1 1 " + Path("in.bin"));
  EXPECT_EQ(console_.Output(), "Writing 0 0 1{EOL}\rWriting 0 0 2{EOL}\r\n");
  std::vector<uint8_t> image = Image();
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 1024), Pattern(200, 2));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 1024, image.begin() + 1536), Pattern(2, 1));
  // The end of the file is the normal end: the result is the closing status.
  EXPECT_EQ(Drive.LastResult, 0);
}

TEST_F(TransferTest, WriteWithoutAFileWritesTheBuffer) {
  StartDrive();
  std::vector<uint8_t> data = Pattern(300, 2);
  std::copy(data.begin(), data.end(), Drive.TransferBuffer);
  Interp.ScriptActive = true;  // the progress line shows also in scripts
  Run("write 1 0 1 2");
  EXPECT_EQ(console_.Output(), "Writing 1 0 1{EOL}\r\n");
  std::vector<uint8_t> image = Image();
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 64 * 512, image.begin() + 66 * 512), data);
  EXPECT_EQ(Drive.Sector, 3);
}

TEST_F(TransferTest, FailedWriteWithoutAFileKeepsItsResult) {
  StartDrive();
  Run("write 9 0 1 1");
  EXPECT_EQ(console_.Output(), "Writing 9 0 1{EOL}\r\nATA Error 10\n");
  EXPECT_EQ(Drive.LastResult, 0x10);
}

TEST_F(TransferTest, WriteFromAMissingFileSendsNothing) {
  StartDrive();
  std::vector<uint8_t> before = Image();
  Run("loop 3");
  Run("write 0 0 1 1 " + Path("nosuch.bin"));
  EXPECT_EQ(console_.Output(), "\nATA Error 02\n");
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Drive.LastResult, 2);
  EXPECT_EQ(Interp.FileName, Path("nosuch.bin"));
}

// A folder is the unreadable input a test running as root can make.
TEST_F(TransferTest, WriteFromAnUnreadableFileSendsNothing) {
  StartDrive();
  std::vector<uint8_t> before = Image();
  Run("write 0 0 1 1 " + folder_);
  EXPECT_EQ(console_.Output(), "\nATA Error 05\n");
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Drive.LastResult, 5);
  EXPECT_EQ(Drive.Sector, 1);
}

TEST_F(TransferTest, WriteOfSectorZeroIsRefusedButNamesTheFile) {
  StartDrive();
  Drive.LastResult = 0x40;
  Run("loop 3");
  Run("write 0 0 0 1 " + Path("in.bin"));
  EXPECT_EQ(console_.Output(), kInvalid);
  EXPECT_EQ(Interp.FileName, Path("in.bin"));
  EXPECT_EQ(Interp.LoopCount, 1);
}

TEST_F(TransferTest, ReadMultipleInBlocks) {
  StartDrive();
  Run("sm 4");
  ASSERT_EQ(Drive.LastResult, 0);
  Run("loop 2");
  Run("rm 0 0 1 8 " + Path("rm.bin"));
  EXPECT_EQ(ReadFile(Path("rm.bin")), Pattern(0, 16));
  EXPECT_EQ(Drive.Sector, 17);
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\rReading 0 0 9{EOL}\r\n");
}

TEST_F(TransferTest, WriteMultipleFromAFileInBlocksWithAShortLastOne) {
  StartDrive();
  Run("sm 4");
  WriteFile(Path("in.bin"), Pattern(500, 10));
  Run("loop 2");
  Run("wm 0 0 1 5 " + Path("in.bin"));
  EXPECT_EQ(console_.Output(), "Writing 0 0 1{EOL}\rWriting 0 0 6{EOL}\r\n");
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(Drive.Sector, 11);
  const std::vector<uint8_t> image = Image();
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 10 * 512), Pattern(500, 10));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 10 * 512, image.begin() + 11 * 512),
            Pattern(10, 1))
      << "the sector after the last block keeps its data";
}

TEST_F(TransferTest, ReadMultipleWithAShortLastBlock) {
  StartDrive();
  Run("sm 4");
  Run("rm 0 0 1 5 " + Path("rm.bin"));
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\r\n");
  EXPECT_EQ(ReadFile(Path("rm.bin")), Pattern(0, 5));
  EXPECT_EQ(Drive.Sector, 6);
  EXPECT_EQ(Drive.LastResult, 0);
}

TEST_F(TransferTest, EraseLeavesTheAddress) {
  StartDrive();
  Run("erase 1 1 5");
  EXPECT_EQ(console_.Output(), "OK\n");
  EXPECT_EQ(Drive.Cylinder, 1);
  EXPECT_EQ(Drive.Head, 1);
  EXPECT_EQ(Drive.Sector, 5);
  console_.ClearOutput();
  Run("erase 0 0 0");
  EXPECT_EQ(console_.Output(), kInvalid);
}

TEST_F(TransferTest, FormatMovesHeadAndCylinder) {
  StartDrive();
  Drive.SectorCount = 8;
  Run("loop 2");
  Run("format 0 1");
  EXPECT_EQ(console_.Output(), "Formatting 0 1{EOL}\r\rFormatting 1 0{EOL}\r\r");
  EXPECT_EQ(Drive.Cylinder, 1);
  EXPECT_EQ(Drive.Head, 1);
  EXPECT_EQ(Drive.SectorCount, 1);
  EXPECT_EQ(Drive.LastResult, 0);
}

}  // namespace

namespace {

using FaultyDriveTest = EmulatedDriveTest;

TEST_F(FaultyDriveTest, UncorrectableSectorPartWayThroughARepeatedRead) {
  StartDrive("unc 9\n");
  Run("loop 4");
  Run("read 0 0 1 4 " + Path("out.bin"));
  EXPECT_EQ(console_.Output(),
            "Reading 0 0 1{EOL}\rReading 0 0 5{EOL}\rReading 0 0 9{EOL}\r\nATA Error 40\n");
  // Two whole blocks; the failed one is not appended.
  EXPECT_EQ(ReadFile(Path("out.bin")), Pattern(0, 8));
  EXPECT_EQ(Drive.LastResult, 0x40);
  EXPECT_EQ(Drive.Sector, 10);  // past the good sector, at the failing one (LBA 9)
}

// The block holding the bad sector fails as a whole: the file gets the
// blocks before it and nothing of that block.
TEST_F(FaultyDriveTest, ReadMultipleStopsAtTheBlockWithAnUncorrectableSector) {
  StartDrive("unc 5\n");
  Run("sm 4");
  Run("rm 0 0 1 8 " + Path("f.bin"));
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\r\nATA Error 40\n");
  EXPECT_EQ(Drive.LastResult, 0x40);
  EXPECT_TRUE(ReadFile(Path("f.bin")).empty());
  console_.ClearOutput();
  Run("loop 3");
  Run("rm 0 0 1 4 " + Path("f.bin"));
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\rReading 0 0 5{EOL}\r\nATA Error 40\n");
  EXPECT_EQ(ReadFile(Path("f.bin")), Pattern(0, 4));
  EXPECT_EQ(Drive.LastResult, 0x40);
}

TEST_F(FaultyDriveTest, MissingDataRequestIsATimeout) {
  StartDrive("nodrq 20\n");
  Drive.TimeoutCount = 5;
  Run("read 0 0 1 1 " + Path("out.bin"));
  EXPECT_EQ(console_.Output(), "Reading 0 0 1{EOL}\r\nTimeout\n");
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
  EXPECT_TRUE(ReadFile(Path("out.bin")).empty());
}

TEST_F(FaultyDriveTest, VerifyFindsTheUncorrectableSector) {
  StartDrive("unc 0/1/2\n");
  Run("loop 3");
  Run("verify 0 1 1 1");
  EXPECT_EQ(console_.Output(), "Verifying 0 1 1{EOL}\rVerifying 0 1 2{EOL}\r\nATA Error 40\n");
  EXPECT_EQ(Drive.LastResult, 0x40);
}

TEST_F(FaultyDriveTest, FailedWriteFromAFileKeepsTheFailure) {
  StartDrive("writefail 1\n");
  WriteFile(Path("in.bin"), Pattern(50, 4));
  Run("loop 2");
  Run("write 0 0 1 2 " + Path("in.bin"));
  EXPECT_NE(console_.Output().find("\nATA Error "), std::string::npos);
  EXPECT_NE(Drive.LastResult, 0);
  EXPECT_EQ(Drive.LastResult & 0xFF00, 0);
}

TEST_F(FaultyDriveTest, FailedFormatStopsTheRepetitions) {
  StartDrive("abort 50\n");
  Run("loop 3");
  Run("format 1 0");
  // The result clears the rest of the progress line it stands on.
  EXPECT_EQ(console_.Output(), "Formatting 1 0{EOL}\r\r{EOL}ATA Error 04\n");
  EXPECT_EQ(Drive.LastResult, 0x04);
  EXPECT_EQ(Interp.LoopCount, 1);
}

TEST_F(FaultyDriveTest, TranslateReportsEachFailureAndStops) {
  StartDrive("abort 87\n");
  Run("loop 3");
  Run("tr 0 0 1");
  EXPECT_EQ(console_.Output(),
            "Translating 0 0 1{EOL}\r Cylinder Head Sector   LBA      Hot Cnt\nATA Error 04\n");
}

TEST_F(FaultyDriveTest, TranslateAfterAFailedReadStartsClean) {
  StartDrive("unc 0\n");
  Run("read 0 0 1 1");
  ASSERT_EQ(Drive.LastResult, 0x40);
  console_.ClearOutput();
  Run("loop 2");
  Run("tr 1 1 5");
  EXPECT_EQ(console_.Output(),
            "Translating 1 1 5{EOL}\r Cylinder Head Sector   LBA      Hot Cnt\n"
            "    0001    01    05    00000064    00000000\n"
            "    0001    01    06    00000065    00000000\n");
  EXPECT_EQ(Drive.LastResult, 0);
}

// The record holds the LBA in bytes 4-6 and the write count in bytes 24-26,
// high byte first; the line shows them as numbers of 8 hexadecimal digits.
TEST_F(TransferTest, TranslateShowsLbaAndWriteCountAsNumbers) {
  StartDrive();
  Run("write 2 0 21 1");
  Run("write 2 0 21 1");
  Run("erase 2 0 21");
  console_.ClearOutput();
  Run("loop 2");
  Run("tr 2 0 21");
  EXPECT_EQ(console_.Output(),
            "Translating 2 0 21{EOL}\r Cylinder Head Sector   LBA      Hot Cnt\n"
            "    0002    00    15    00000094    00000003\n"
            "    0002    00    16    00000095    00000000\n");
}

TEST_F(FaultyDriveTest, EraseFailureIsReported) {
  StartDrive("writefail 3\n");
  Run("erase 0 0 4");
  EXPECT_EQ(console_.Output().substr(0, 10), "ATA Error ");
  EXPECT_EQ(console_.Output().find("OK"), std::string::npos);
}

}  // namespace

namespace {

using MultipleCountTest = EmulatedDriveTest;

// READ MULTIPLE needs a block size the buffer holds; sm 0 leaves none.
TEST_F(MultipleCountTest, ReadMultipleRefusedWithoutAUsableBlockSize) {
  StartDrive();
  for (uint8_t blockSize : {0, 65, 128}) {
    Drive.MultipleCount = blockSize;
    console_.ClearOutput();
    Run("rm 0 0 1 4 " + Path("rm.bin"));
    EXPECT_EQ(console_.Output(), " Invalid Parameter to command \n") << int(blockSize);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("rm.bin")));
  Run("sm 16");
  Run("rm 0 0 1 64 " + Path("rm.bin"));
  EXPECT_EQ(ReadFile(Path("rm.bin")), Pattern(0, 64));
}

}  // namespace

namespace {

using AddressWordsTest = EmulatedDriveTest;

// Missing address words count as 0: read 1 reads cylinder 1, head 0, sector
// 0, which the drive refuses.
TEST_F(AddressWordsTest, ReadWithOnlyACylinderSendsSectorZero) {
  StartDrive();
  Drive.Head = 1;
  Drive.Sector = 9;
  Drive.SectorCount = 3;
  Run("read 1");
  EXPECT_EQ(console_.Output(), "Reading 1 0 0{EOL}\r\nATA Error 10\n");
  EXPECT_EQ(Drive.SectorCount, 3);
}

TEST_F(AddressWordsTest, WordsThatAreNotNumbersCountAsZero) {
  StartDrive();
  Run("verify x y 2 z");
  EXPECT_EQ(Drive.Cylinder, 0);
  EXPECT_EQ(Drive.Head, 0);
  EXPECT_EQ(Drive.SectorCount, 0);
  EXPECT_EQ(console_.Output(), "Verifying 0 0 2{EOL}\r\n");
}

}  // namespace
