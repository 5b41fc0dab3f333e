/*
 * Checks the surface test from three sides: the console text, the commands that reach the drive,
 * and the counters left in Drive, Surface and Interp. One fixture answers from a ScriptedBus,
 * which records port writes, so the order of addresses can be rebuilt; the other inserts a card
 * backed by an image file with listed faults, so failures, repairs and the bytes on the card can
 * be checked. In both, the drive and the keys are set up before SurfaceTest or MainMenu is called.
 * Keys queued for a numbered poll arrive while sectors are being verified and stop the walk there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "menu/menu.h"
#include "support/menu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"

namespace {

// Fixture for a drive without faults. The bus is a member, so the pointer given to SetPortBus
// stays valid for the whole test body.
class SurfaceTestTest : public MenuTest {
 protected:
  // A drive on the scripted bus with the given geometry and model text.
  void UseScriptedDrive(uint16_t cylinders, uint16_t heads, uint16_t sectors) {
    bus_.SetGeometry(cylinders, heads, sectors);
    const std::string model = "SCRIPTED DRIVE";
    for (int i = 0; i < 40; ++i) {
      const char c = i < static_cast<int>(model.size()) ? model[i] : ' ';
      // IDENTIFY words 27 to 46 hold the 40 characters of the model, the first of each pair in the
      // high byte. "SC" becomes 0x5343 in word 27, and spaces fill the text after its 14
      // characters.
      uint16_t& word = bus_.Words[27 + i / 2];
      word = i % 2 == 0 ? static_cast<uint16_t>((c << 8) | (word & 0xFF))
                        : static_cast<uint16_t>((word & 0xFF00) | c);
    }
    SetPortBus(&bus_);
    UseDirectAccess();
  }
  std::string Header() const {
    return "{CLS}" + banner_ +
           "{GOTO 1,24}press any key to interrupt Surface Test{GOTO 1,4}\n Surface Test \n";
  }
  // The addresses of the READ VERIFY commands, in the order sent.
  std::vector<std::tuple<int, int, int>> VerifiedAddresses() const {
    std::vector<std::tuple<int, int, int>> addresses;
    // The address registers keep their last value, so the loop tracks them and takes a snapshot
    // when command 0x40 is written to 0x1F7. Cylinder 320 arrives as high 1 and low 64, and 1 *
    // 256 + 64 gives 320 back. The mask drops the drive and mode bits that share a register with
    // the head.
    int sector = 0, low = 0, high = 0, head = 0;
    for (const auto& [port, value] : bus_.Writes) {
      if (port == 0x1F3) sector = value;
      if (port == 0x1F4) low = value;
      if (port == 0x1F5) high = value;
      if (port == 0x1F6) head = value & 0x0F;
      if (port == 0x1F7 && value == 0x40) addresses.emplace_back(high * 256 + low, head, sector);
    }
    return addresses;
  }
  ScriptedBus bus_;
};

TEST_F(SurfaceTestTest, GoodDriveShowsOneRewrittenLinePerSectorAndTotals) {
  UseScriptedDrive(2, 2, 2);
  console_.PressKeys("n");
  SurfaceTest();
  std::string lines;
  // Each passing line ends in a carriage return without a newline, so the next one overwrites it
  // on screen, while the captured output keeps all eight.
  for (int c = 0; c < 2; ++c)
    for (int h = 0; h < 2; ++h)
      for (int s = 1; s <= 2; ++s)
        lines += " Verifying Cylinder " + std::to_string(c) + " Head " + std::to_string(h) +
                 " Sector " + std::to_string(s) + "{EOL}\r";
  EXPECT_EQ(console_.Output(),
            Header() +
                "\n\n Drive Model : SCRIPTED DRIVE                          \n"
                " Capacity    : 0.0 MB \n"
                " Cylinder    : 2\n Heads       : 2\n Sectors     : 2\n\n"
                " Do you want defective sectors \n"
                " to be repaired automatically ? (y/n) n\n\n" +
                lines +
                "\n{EOL}\n Total Sectors tested    : 8{EOL}\n Total Defective Sectors : 0{EOL}\n"
                " Total Repaired  Sectors : 0{EOL}\n{EOL}\n");
  // LoopCount holds the sectors still to be tested, so a completed walk leaves 0.
  EXPECT_EQ(Interp.LoopCount, 0);
  EXPECT_EQ(Drive.TotalSectors, 8u);
  EXPECT_EQ(Keyboard.LastKey, 'n');
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_FALSE(Surface.RepairWanted);
}

TEST_F(SurfaceTestTest, VerifiesEverySectorOnceInAddressOrderAfterSettingTheGeometry) {
  UseScriptedDrive(3, 4, 5);
  console_.PressKeys("n");
  SurfaceTest();
  std::vector<std::tuple<int, int, int>> expected;
  for (int c = 0; c < 3; ++c)
    for (int h = 0; h < 4; ++h)
      for (int s = 1; s <= 5; ++s) expected.emplace_back(c, h, s);
  EXPECT_EQ(VerifiedAddresses(), expected);
  // INITIALIZE DRIVE PARAMETERS with the highest head and the sectors.
  EXPECT_EQ(bus_.CommandsSent(0x91), 1);
  EXPECT_EQ(Drive.MaxCylinder, 3);
  EXPECT_EQ(Drive.MaxHead, 4);
  EXPECT_EQ(Drive.MaxSector, 5);
  // The address is stepped after the last sector too: from cylinder 2, head 3, sector 5 it moves
  // to 3, 0, 1, one past the end of the drive.
  EXPECT_EQ(Drive.Cylinder, 3);
  EXPECT_EQ(Drive.Head, 0);
  EXPECT_EQ(Drive.Sector, 1);
}

TEST_F(SurfaceTestTest, WalksTheDriveEvenWhenTheInterpreterLeftIncrementOff) {
  UseScriptedDrive(2, 2, 2);
  // The walk depends on the address moving on after each command, so SurfaceTest has to turn this
  // on itself; it stays on afterwards.
  Drive.IncrementMode = 0;
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_EQ(VerifiedAddresses().size(), 8u);
  // Eight commands alone would not prove that the address moved, so the last one must be on sector
  // 2 of cylinder 1.
  EXPECT_EQ(std::get<2>(VerifiedAddresses().back()), 2);
  EXPECT_EQ(std::get<0>(VerifiedAddresses().back()), 1);
  EXPECT_EQ(Drive.IncrementMode, 1);
}

// The text is sectors / 2048, as 2,048 sectors of 512 bytes make one MB.
struct CapacityCase {
  uint16_t cylinders, heads, sectors;
  const char* text;
};

class SurfaceCapacityTest : public SurfaceTestTest,
                            public testing::WithParamInterface<CapacityCase> {};

TEST_P(SurfaceCapacityTest, ShowsMegabytesWithOneDecimalRoundedHalfUp) {
  const CapacityCase& c = GetParam();
  UseScriptedDrive(c.cylinders, c.heads, c.sectors);
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_NE(console_.Output().find(std::string(" Capacity    : ") + c.text + " MB \n"),
            std::string::npos)
      << console_.Output().substr(0, 600);
}

// 512 sectors give exactly 0.25, a tie that rounds to 0.3 here but to 0.2 under half-to-even
// rounding. 306 and 308 sectors lie just below and just above 0.15, so they catch a value that was
// cut or rounded too early.
INSTANTIATE_TEST_SUITE_P(Geometries, SurfaceCapacityTest,
                         testing::Values(CapacityCase{640, 2, 32, "20.0"},  // 40,960 sectors
                                         CapacityCase{16, 2, 16, "0.3"},    // 512: 0.25
                                         CapacityCase{24, 2, 32, "0.8"},    // 1,536: 0.75
                                         CapacityCase{17, 2, 9, "0.1"},     // 306: 0.149
                                         CapacityCase{11, 2, 14, "0.2"},    // 308: 0.150
                                         CapacityCase{1, 1, 1, "0.0"},
                                         CapacityCase{320, 2, 32, "10.0"}));

class ZeroGeometryTest : public SurfaceTestTest,
                         public testing::WithParamInterface<std::tuple<int, int, int>> {};

// The geometry and capacity are still shown, but the test ends before the question, the 0x91
// command and the first verify.
TEST_P(ZeroGeometryTest, RefusesTheTestWithoutSendingTheGeometryOrVerifying) {
  const auto [cylinders, heads, sectors] = GetParam();
  UseScriptedDrive(cylinders, heads, sectors);
  // A nonzero start value shows that the refusal leaves LoopCount as it was.
  Interp.LoopCount = 1;
  SurfaceTest();  // no key: the test must not ask its question
  const std::string& out = console_.Output();
  EXPECT_NE(out.find(" Capacity    : 0.0 MB \n"), std::string::npos);
  EXPECT_NE(out.find("\n The drive reports no sectors: zero cylinders, heads or sectors. \n"
                     " Surface Test not started \n"),
            std::string::npos);
  EXPECT_EQ(out.find("Do you want"), std::string::npos);
  EXPECT_EQ(bus_.CommandsSent(0x40), 0);
  EXPECT_EQ(bus_.CommandsSent(0x91), 0);
  EXPECT_EQ(Drive.TotalSectors, 0u);
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_EQ(Keyboard.LastKey, 0);
}

INSTANTIATE_TEST_SUITE_P(Geometries, ZeroGeometryTest,
                         testing::Values(std::make_tuple(0, 2, 32), std::make_tuple(320, 0, 32),
                                         std::make_tuple(320, 2, 0), std::make_tuple(0, 0, 0),
                                         // 256 heads: the low byte of the word is 0
                                         std::make_tuple(320, 0x100, 32)));

TEST_F(SurfaceTestTest, FailedIdentifyEndsTheTestBeforeAnyGeometry) {
  UseScriptedDrive(2, 2, 2);
  // The data request bit (0x08) is clear in 0x50, so there is no IDENTIFY data to read.
  bus_.IdentifyStatus = 0x50;  // ready, but no data
  // A marker value: it must survive, because a failed IDENTIFY may not overwrite the stored
  // geometry.
  Drive.MaxCylinder = 77;
  SurfaceTest();
  EXPECT_EQ(console_.Output(), Header() + " Error reading ID Data \n");
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
  EXPECT_EQ(Drive.MaxCylinder, 77);
  EXPECT_EQ(Drive.TotalSectors, 0u);
  EXPECT_EQ(bus_.CommandsSent(0x40), 0);
}

struct AnswerCase {
  std::string keys;
  bool repair;
  char echoed;
};

class RepairQuestionTest : public SurfaceTestTest,
                           public testing::WithParamInterface<AnswerCase> {};

TEST_P(RepairQuestionTest, TakesOnlyYesOrNoInEitherCaseAndEchoesIt) {
  const AnswerCase& c = GetParam();
  UseScriptedDrive(1, 1, 1);
  console_.PressKeys(c.keys);
  SurfaceTest();
  EXPECT_EQ(Surface.RepairWanted, c.repair);
  // The echoed character must stand directly between the prompt and the first verify line, so keys
  // that were refused leave nothing on the screen.
  EXPECT_NE(console_.Output().find(std::string("(y/n) ") + c.echoed + "\n\n Verifying"),
            std::string::npos);
  EXPECT_FALSE(console_.KeysLeft());
}

// The long script is split after \x1b because the '5' would otherwise be read as part of the hex
// escape. In "\0Yn" the zero and the 'Y' form one extended key and are skipped together, so 'n' is
// the answer; in the last row two such pairs are skipped before 'Y' counts.
INSTANTIATE_TEST_SUITE_P(Answers, RepairQuestionTest,
                         testing::Values(AnswerCase{"y", true, 'y'}, AnswerCase{"Y", true, 'Y'},
                                         AnswerCase{"n", false, 'n'}, AnswerCase{"N", false, 'N'},
                                         AnswerCase{"x\r\x1b"
                                                    "5q"
                                                    "y",
                                                    true, 'y'},
                                         // Shift+F6 of a PC keyboard is 0 then 'Y'.
                                         AnswerCase{std::string("\0Yn", 3), false, 'n'},
                                         AnswerCase{std::string("\0y\0NY", 5), true, 'Y'}));

class StoppedSurfaceTest : public SurfaceTestTest, public testing::WithParamInterface<int> {};

TEST_P(StoppedSurfaceTest, KeyStopsBetweenSectorsAndLeavesTheUntestedCount) {
  const int tested = GetParam();
  UseScriptedDrive(4, 2, 8);  // 64 sectors
  console_.PressKeys("n");
  // The walk polls the keyboard once per sector, after verifying it, so a key at poll 9 stops it
  // with nine sectors done.
  console_.PressKeysAtPoll(tested, "q");
  SurfaceTest();
  EXPECT_EQ(static_cast<int>(VerifiedAddresses().size()), tested);
  EXPECT_NE(console_.Output().find("\n{EOL}\n Total Sectors tested    : " + std::to_string(tested) +
                                   "{EOL}\n"),
            std::string::npos);
  EXPECT_EQ(Interp.LoopCount, 64 - tested);
  EXPECT_EQ(Keyboard.LastKey, 'q');
  EXPECT_FALSE(console_.KeysLeft());
  // The address stands on the first sector not tested.
  EXPECT_EQ(Drive.Cylinder * 16 + Drive.Head * 8 + Drive.Sector - 1, tested);
}

// 9 stops just past a head change, and 63 leaves a single sector untested.
INSTANTIATE_TEST_SUITE_P(Counts, StoppedSurfaceTest, testing::Values(1, 2, 9, 63));

TEST_F(SurfaceTestTest, KeyAfterTheLastSectorIsStillTakenIntoLastKey) {
  UseScriptedDrive(1, 2, 2);
  console_.PressKeys("n");
  // The drive has 1 * 2 * 2 = 4 sectors, so this key arrives at the poll after the last one, when
  // there is nothing left to stop.
  console_.PressKeysAtPoll(4, "k");
  SurfaceTest();
  EXPECT_EQ(Interp.LoopCount, 0);
  EXPECT_EQ(Keyboard.LastKey, 'k');
}

class SurfaceFromMenuTest : public SurfaceTestTest {
 protected:
  int Count(const std::string& text) const {
    int count = 0;
    for (size_t at = console_.Output().find(text); at != std::string::npos;
         at = console_.Output().find(text, at + 1))
      ++count;
    return count;
  }
};

// '3' picks the surface test and 'n' declines repair. ESC at the fifth poll stops the test and
// also counts as the menu's exit key, so neither a pause nor another screen follows the totals.
TEST_F(SurfaceFromMenuTest, EscStoppingTheTestEndsTheMenuRightAfterTheTotals) {
  UseScriptedDrive(4, 2, 8);
  console_.PressKeys("3n");
  console_.PressKeysAtPoll(5, "\x1b");
  MainMenu();
  const std::string& out = console_.Output();
  const std::string totals = " Total Repaired  Sectors : 0{EOL}\n{EOL}\n";
  // Keeps the subtraction below from wrapping around when the output is shorter than the expected
  // ending.
  ASSERT_GE(out.size(), totals.size());
  EXPECT_EQ(out.substr(out.size() - totals.size()), totals);
  EXPECT_EQ(Keyboard.LastKey, 27);
  EXPECT_EQ(Interp.LoopCount, 59);
}

TEST_F(SurfaceFromMenuTest, FiveStoppingTheTestRedrawsTheMenuWithoutPauseOrSwitch) {
  UseScriptedDrive(4, 2, 8);
  console_.PressKeys("3n");
  // '5' stops the test and ESC then leaves the redrawn menu. The '5' is used up by the stop: drive
  // 0 stays selected and 0xB0, the slave select, is not written.
  console_.PressKeysAtPoll(5, "5\x1b");
  MainMenu();
  EXPECT_EQ(Count("press ESC to exit"), 2);
  EXPECT_EQ(Count("press any key to go to main menu"), 0);
  EXPECT_EQ(Drive.DriveNumber, 0);
  for (const auto& [port, value] : bus_.Writes) EXPECT_FALSE(port == 0x1F6 && value == 0xB0);
}

TEST_F(SurfaceFromMenuTest, ExtendedKeyStoppingTheTestIsTakenWholeAndPauses) {
  UseScriptedDrive(4, 2, 8);
  console_.PressKeys("3n");
  // Both codes of the extended key belong to the stop, 'x' answers the pause and ESC exits. If 'H'
  // were left over, it would answer the pause and 'x' would open a second one.
  console_.PressKeysAtPoll(5, std::string("\0H", 2) + "x\x1b");
  MainMenu();
  EXPECT_EQ(Count("press any key to go to main menu"), 1);
  EXPECT_EQ(Count("press ESC to exit"), 2);
  EXPECT_FALSE(console_.KeysLeft());
}

TEST_F(SurfaceFromMenuTest, CompletedTestPausesWithTheAnswerInLastKey) {
  UseScriptedDrive(1, 2, 2);
  console_.PressKeys("3y");
  // Poll 1000 lies far beyond the four sectors, so nothing interrupts the walk. The space then
  // answers the pause and ESC leaves the menu.
  console_.PressKeysAtPoll(1000, " \x1b");
  MainMenu();
  EXPECT_EQ(Count("press any key to go to main menu"), 1);
  EXPECT_EQ(Count("press ESC to exit"), 2);
}

}  // namespace

namespace {

// Fixture for a card with an image file behind it. Faults are given as lines of a keyword and
// sector numbers counted from 0, and a test can read the image afterwards to see what was really
// written.
class SurfaceTestFaultTest : public MenuTest {
 protected:
  // A 4/2/8 card (64 sectors) whose image holds pattern bytes in every sector.
  void InsertPatternedCard(const std::string& faults) {
    std::ofstream image(Path("card.img"), std::ios::binary);
    // Each sector gets its own fill byte, 0x40 plus its number, so sector 5 holds 0x45 and sector
    // 20 holds 0x54. A write to the wrong sector therefore shows up.
    for (int lba = 0; lba < 64; ++lba) image << std::string(512, static_cast<char>(0x40 + lba));
    // Closing flushes the stream, so the file is complete before the card is inserted.
    image.close();
    InsertCard("4/2/8", faults);
  }
  int Count(const std::string& text) const {
    int count = 0;
    for (size_t at = console_.Output().find(text); at != std::string::npos;
         at = console_.Output().find(text, at + 1))
      ++count;
    return count;
  }
};

TEST_F(SurfaceTestFaultTest, WithoutRepairListsEachFailingAddressAndWritesNothing) {
  // With 8 sectors per head and 2 heads, number 5 is cylinder 0, head 0, sector 6, and number 20 =
  // 16 + 4 is cylinder 1, head 0, sector 5.
  InsertPatternedCard("unc 5 20\n");
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_EQ(Count(" Fail"), 2);
  // A failing line ends in a newline instead of a carriage return, so it stays on the screen and
  // the next address starts on a fresh line.
  EXPECT_EQ(Count("\r Verifying Cylinder 0 Head 0 Sector 6{EOL} Fail\n"
                  " Verifying Cylinder 0 Head 0 Sector 7{EOL}\r"),
            1);
  EXPECT_EQ(Count("\r Verifying Cylinder 1 Head 0 Sector 5{EOL} Fail\n"
                  " Verifying Cylinder 1 Head 0 Sector 6{EOL}\r"),
            1);
  EXPECT_EQ(Count(" Verifying Cylinder "), 64);
  EXPECT_NE(console_.Output().find(" Total Sectors tested    : 64{EOL}\n"
                                   " Total Defective Sectors : 2{EOL}\n"
                                   " Total Repaired  Sectors : 0{EOL}\n{EOL}\n"),
            std::string::npos);
  EXPECT_EQ(Surface.DefectiveCount, 2u);
  EXPECT_EQ(Surface.RepairedCount, 0u);
  EXPECT_EQ(Interp.LoopCount, 0);
  EXPECT_EQ(Drive.LastResult, 0);
  // The sector still holds its pattern, so a run without repair has not touched it.
  EXPECT_EQ(ImageSector("card.img", 5), std::vector<uint8_t>(512, 0x45));
  // Still bad: the next test finds them again.
  console_.ClearOutput();
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_EQ(Count(" Fail"), 2);
}

TEST_F(SurfaceTestFaultTest, RepairWritesZerosReadsBackAndCountsWhatTheDriveTook) {
  InsertPatternedCard("unc 5 20\nwritefail 20\n");
  // Fills the buffer with nonzero bytes, so the zeros found later must come from the repair and
  // not from an already empty buffer.
  std::memset(Drive.TransferBuffer, 0xAB, kTransferBufferSize);
  console_.PressKeys("y");
  SurfaceTest();
  // Whole lines are counted here, as " Fail" also occurs inside "Rewrite Failed" and would count
  // that sector twice.
  EXPECT_EQ(Count(" Verifying Cylinder 0 Head 0 Sector 6{EOL} Fail Rewrite OK\n"), 1);
  EXPECT_EQ(Count(" Verifying Cylinder 1 Head 0 Sector 5{EOL} Fail Rewrite Failed \n"), 1);
  EXPECT_EQ(Count(" Verifying Cylinder "), 64);
  EXPECT_NE(console_.Output().find(" Total Sectors tested    : 64{EOL}\n"
                                   " Total Defective Sectors : 2{EOL}\n"
                                   " Total Repaired  Sectors : 1{EOL}\n{EOL}\n"),
            std::string::npos);
  EXPECT_EQ(ImageSector("card.img", 5), std::vector<uint8_t>(512, 0x00));
  // The refused write leaves the old pattern in place; the two checks that follow show that the
  // neighbours of sector 5 were not overwritten.
  EXPECT_EQ(ImageSector("card.img", 20), std::vector<uint8_t>(512, 0x54));
  EXPECT_EQ(ImageSector("card.img", 4), std::vector<uint8_t>(512, 0x44));
  EXPECT_EQ(ImageSector("card.img", 6), std::vector<uint8_t>(512, 0x46));
  EXPECT_EQ(Drive.IncrementMode, 1);
  EXPECT_TRUE(std::all_of(Drive.TransferBuffer, Drive.TransferBuffer + kTransferBufferSize,
                          [](uint8_t b) { return b == 0; }));
  // The repaired sector now passes; the one that took no write still fails.
  console_.ClearOutput();
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_EQ(Count(" Fail"), 1);
  EXPECT_EQ(Count(" Verifying Cylinder 1 Head 0 Sector 5{EOL} Fail\n"), 1);
}

TEST_F(SurfaceTestFaultTest, FailingLastSectorEndsTheWalkAtTheDrivesEnd) {
  // Number 63 is cylinder 3, head 1, sector 8 (3 * 16 + 8 + 7). Repairing it must neither repeat
  // the sector nor carry the walk beyond the end, so the address finishes at 4, 0, 1.
  InsertPatternedCard("unc 63\n");
  console_.PressKeys("y");
  SurfaceTest();
  const std::string& out = console_.Output();
  EXPECT_NE(out.find(" Verifying Cylinder 3 Head 1 Sector 8{EOL} Fail Rewrite OK\n\n{EOL}\n"
                     " Total Sectors tested    : 64{EOL}\n"),
            std::string::npos);
  EXPECT_EQ(Drive.Cylinder, 4);
  EXPECT_EQ(Drive.Head, 0);
  EXPECT_EQ(Drive.Sector, 1);
}

// 255 sectors per track: the walk goes from sector 255 to sector 1 of the
// next head, finds the bad sector in the last track and nothing else.
TEST_F(SurfaceTestFaultTest, DriveOf255SectorsPerTrackIsWalkedWhole) {
  // 1000 = 1 * 510 + 1 * 255 + 235, and sectors count from 1, which makes it sector 236.
  InsertCard("2/2/255", "unc 1000\n");  // cylinder 1, head 1, sector 236
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_EQ(Count(" Verifying Cylinder "), 1020);
  EXPECT_EQ(Count(" Fail"), 1);
  EXPECT_EQ(Count(" Verifying Cylinder 1 Head 1 Sector 236{EOL} Fail\n"), 1);
  // 255 is the largest value of a byte, so a sector number stepped in 8 bits without a check would
  // become 0.
  EXPECT_EQ(Count(" Sector 0{EOL}"), 0);
  EXPECT_EQ(Count(" Verifying Cylinder 0 Head 1 Sector 1{EOL}"), 1);
  EXPECT_NE(console_.Output().find(" Total Defective Sectors : 1{EOL}\n"), std::string::npos);
  EXPECT_EQ(Drive.Cylinder, 2);
  EXPECT_EQ(Drive.Head, 0);
  EXPECT_EQ(Drive.Sector, 1);
}

TEST_F(SurfaceTestFaultTest, DefaultCardIsTestedWholeFromIdentifyData) {
  // 320 * 2 * 32 = 20,480 sectors, which is 10.0 MB.
  InsertCard("320/2/32");
  console_.PressKeys("n");
  SurfaceTest();
  EXPECT_EQ(Drive.MaxCylinder, 320);
  EXPECT_EQ(Drive.MaxHead, 2);
  EXPECT_EQ(Drive.MaxSector, 32);
  EXPECT_EQ(Drive.TotalSectors, 20480u);
  EXPECT_EQ(Count(" Verifying Cylinder "), 20480);
  EXPECT_NE(console_.Output().find(" Capacity    : 10.0 MB \n Cylinder    : 320\n"
                                   " Heads       : 2\n Sectors     : 32\n\n"),
            std::string::npos);
  EXPECT_NE(console_.Output().find(" Total Defective Sectors : 0{EOL}\n"), std::string::npos);
}

}  // namespace

namespace {

// A 4/2/8 card (64 sectors by its geometry) whose LBA reaches 80: the walk
// goes on by LBA to the last sector, and the totals, list and report count
// every sector.
TEST_F(SurfaceTestFaultTest, SectorsBeyondTheGeometryAreWalkedByLba) {
  // The image sets the real size: 80 sectors, 16 more than the 4 * 2 * 8 = 64 that the geometry
  // covers.
  std::ofstream(Path("card.img"), std::ios::binary) << std::string(80 * 512, '\x11');
  InsertCard("4/2/8", "unc 10 70\n");
  Surface.Reports[ReportFormat::Json] = Path("report.json");
  Surface.Reports[ReportFormat::BadSectors] = Path("bad.txt");
  // The last 16 sectors can only be reached by LBA, so this mode has to be switched for the walk
  // and put back to 0 afterwards.
  Drive.LbaMode = 0;
  console_.PressKeys("n");
  SurfaceTest();
  const std::string& out = console_.Output();
  EXPECT_NE(out.find(" Capacity    : 0.0 MB \n"), std::string::npos) << out;
  EXPECT_NE(out.find(" LBA Sectors : 80 (16 beyond the geometry, by LBA)\n"), std::string::npos)
      << out;
  EXPECT_EQ(Count(" Verifying Cylinder "), 64);
  EXPECT_EQ(Count(" Verifying LBA "), 16);
  // Sector 64 follows the last geometry address directly. LBA counts from 0, so the last sector is
  // 79 and a line for 80 would be one too far.
  EXPECT_EQ(Count("\r Verifying Cylinder 3 Head 1 Sector 8{EOL}\r Verifying LBA 64{EOL}"), 1);
  EXPECT_EQ(Count(" Verifying LBA 70{EOL} Fail\n Verifying LBA 71{EOL}"), 1);
  EXPECT_EQ(Count(" Verifying LBA 80"), 0) << "nothing past the last sector";
  EXPECT_NE(out.find(" Total Sectors tested    : 80{EOL}\n"
                     " Total Defective Sectors : 2{EOL}\n"),
            std::string::npos);
  EXPECT_EQ(Drive.LbaMode, 0) << "the interpreter's addressing is given back";
  std::stringstream bad, report;
  // Streaming the file buffer copies the whole report into the string stream for the searches
  // below.
  bad << std::ifstream(Surface.Reports[ReportFormat::BadSectors]).rdbuf();
  report << std::ifstream(Surface.Reports[ReportFormat::Json]).rdbuf();
  // The list names both bad sectors by LBA, one per line, whichever way they were addressed. In
  // the JSON report sector 70 has a null cylinder, because the geometry has no address for it.
  EXPECT_NE(bad.str().find("10\n70\n"), std::string::npos) << bad.str();
  EXPECT_NE(report.str().find("\"lba\": 70,\n      \"cylinder\": null"), std::string::npos)
      << report.str();
  EXPECT_NE(report.str().find("\"sectors\": 80"), std::string::npos);
}

}  // namespace

namespace {

// A card beyond 2^31 sectors (1.5 TiB, sparse) is tested to its last
// sector: the capacity and LBA lines state the whole card.
TEST_F(SurfaceTestFaultTest, CardBeyondThirtyOneBitsIsTestedWhole) {
  std::ofstream(Path("card.img")).close();
  // Extending the file sets its size without writing 1.5 TiB of data. 3,221,225,472 is 3 * 2^30,
  // which is too large for a signed 32-bit count but fits an unsigned one; the ull suffix keeps
  // the product in 64 bits.
  std::filesystem::resize_file(Path("card.img"), 3221225472ull * 512);
  InsertCard();
  console_.PressKeys("n");
  // Stops the walk after a few sectors, as a full pass over this card would take far too long. The
  // size lines are printed before the walk starts and can still be checked.
  console_.PressKeysAtPoll(3, "x");
  SurfaceTest();
  const std::string out = console_.Output();
  EXPECT_NE(out.find(" Capacity    : 1572864.0 MB \n"), std::string::npos) << out.substr(0, 2000);
  // The difference, 16,514,064 sectors, is what the geometry covers: 16383 * 16 * 63.
  EXPECT_NE(out.find(" LBA Sectors : 3221225472 (3204711408 beyond the geometry, by LBA)\n"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_EQ(out.find("only the first"), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ(Drive.TotalSectors, 3221225472u);
  // Sectors left and sectors tested must add up to the whole card, so the check holds wherever the
  // key stopped the walk.
  EXPECT_EQ(Surface.SurfaceLeft + LastSurfaceRecord().Tested, 3221225472u);
}

}  // namespace
