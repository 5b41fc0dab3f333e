/*
 * Runs the menu's drive initialization and compares the whole screen text with what reached the
 * drive. Tests with an emulated card read sectors back from its image; tests with a ScriptedBus
 * look at the bytes sent to the ports, because ImageSector needs the emulation that InsertCard
 * creates. Keys have to be queued before InitializeDrive is called, since a read past the last key
 * ends the test program. The steps are the answer, IDENTIFY, the geometry, the boot record at
 * sector 0 and the wipe at 0/1/1; a failed step keeps the later ones from running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/keyboard_state.h"
#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "menu/boot_record.h"
#include "menu/menu.h"
#include "support/menu_fixture.h"

namespace {

// Ends without a line end, so the echoed answer at the start of Screen's argument follows on the
// same line.
const std::string kQuestion =
    "\nInitialize Drive \n\n\n"
    " This step will place a default DOS Partition \n"
    " on the disk and wipe out the DOS Boot Area.\n\n"
    " ALL DATA ON THE DRIVE WILL BE DESTROYED ! \n"
    " Do you really want to continue (y/n) ? ";

class InitializeDriveTest : public MenuTest {
 protected:
  // The complete output is compared, so an extra line fails a test just as a missing one does.
  // SetUp has recorded banner_ from ShowBanner.
  std::string Screen(const std::string& rest) const { return "{CLS}" + banner_ + kQuestion + rest; }
};

TEST_F(InitializeDriveTest, WritesTheRecordAndWipesThePartitionsFirstSector) {
  InsertCard("320/2/32");
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data \n     Write Partition   \n"
                                      "     Wipe out DOS Area \n"));
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(Keyboard.LastKey, 'y');
  // 320 * 2 * 32.
  EXPECT_EQ(Drive.TotalSectors, 20480u);
  // One sector past the wiped one.
  EXPECT_EQ(Drive.Cylinder, 0);
  EXPECT_EQ(Drive.Head, 1);
  EXPECT_EQ(Drive.Sector, 2);

  std::vector<uint8_t> expected(DefaultBootRecord, DefaultBootRecord + 512);
  // An active entry of type 04h from 0/1/1 to 318/1/32; the card's last cylinder, 319, stays
  // outside. In the end address 0x60 is sector 32 with bit 8 of the cylinder in its top two bits,
  // and 0x3E holds the low eight: 0x13E = 318. The start is LBA 32 and the size 319 * 64 - 32 =
  // 20384 = 0x4FA0, both low byte first.
  const uint8_t entry[16] = {0x80, 0x01, 0x01, 0x00, 0x04, 0x01, 0x60, 0x3E,
                             0x20, 0x00, 0x00, 0x00, 0xA0, 0x4F, 0x00, 0x00};
  // The first partition entry of a boot record lies at byte 446; all other bytes must be those of
  // DefaultBootRecord.
  std::copy(entry, entry + 16, expected.begin() + 446);
  EXPECT_EQ(ImageSector("card.img", 0), expected);
  // With 32 sectors per track 0/1/1 is LBA 32. Sectors 1 and 33, right behind the two written
  // ones, must still be zero, so neither write ran on into the next sector.
  EXPECT_EQ(ImageSector("card.img", 32), std::vector<uint8_t>(512, 0xFF));
  EXPECT_EQ(ImageSector("card.img", 1), std::vector<uint8_t>(512, 0x00));
  EXPECT_EQ(ImageSector("card.img", 33), std::vector<uint8_t>(512, 0x00));
  // The buffer keeps the record and the wiped sector.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Drive.TransferBuffer));
  EXPECT_TRUE(std::all_of(Drive.TransferBuffer + 512, Drive.TransferBuffer + 1024,
                          [](uint8_t b) { return b == 0xFF; }));
}

// A translation set before (init 100 4 17 in the interpreter) must not move
// the writes: the record and the wipe land where the partition entry built
// from the drive's own geometry says, and the drive keeps that geometry.
TEST_F(InitializeDriveTest, WritesInTheGeometryThePartitionIsBuiltFrom) {
  InsertCard("320/2/32");
  // The second argument is the highest head number, so this sets 4 heads of 17 sectors, in which
  // 0/1/1 would be LBA 17 instead of 32.
  ASSERT_EQ(InitDriveParameters(0, 3, 17), 0);
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data \n     Write Partition   \n"
                                      "     Wipe out DOS Area \n"));
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(ImageSector("card.img", 0)[510], 0x55);
  EXPECT_EQ(ImageSector("card.img", 32), std::vector<uint8_t>(512, 0xFF))
      << "the partition's first sector";
  EXPECT_EQ(ImageSector("card.img", 17), std::vector<uint8_t>(512, 0x00))
      << "0/1/1 in 4 heads of 17";
  // The drive now runs in the partition's geometry: 0/1/1 is LBA 32.
  Drive.Cylinder = 0;
  Drive.Head = 1;
  Drive.Sector = 1;
  // InitializeDrive leaves the boot record at the start of the buffer, so 0xFF there afterwards
  // has to come from this read.
  ASSERT_EQ(ReadSectors(0, MenuTransferArea(), 1), 0);
  EXPECT_TRUE(std::all_of(Drive.TransferBuffer, Drive.TransferBuffer + 512,
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(InitializeDriveTest, NothingIsWrittenWhenTheDriveRefusesItsGeometry) {
  // The fault makes the emulated drive abort command 91h, INITIALIZE DEVICE PARAMETERS. The Set
  // Geometry line belongs to this failure: successful runs go straight from Reading ID Data to
  // Write Partition.
  InsertCard("320/2/32", "abort 91\n");
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(),
            Screen("y\n\n     Reading ID Data \n     Set Geometry      failed\n"));
  EXPECT_NE(Drive.LastResult, 0);
  EXPECT_EQ(ImageSector("card.img", 0), std::vector<uint8_t>(512, 0x00));
  EXPECT_EQ(ImageSector("card.img", 32), std::vector<uint8_t>(512, 0x00));
}

TEST_F(InitializeDriveTest, PartitionDisplayOfTheWrittenRecordShowsTheDefaultPartition) {
  InsertCard("980/8/32");
  // Upper case counts as yes too.
  console_.PressKeys("Y");
  InitializeDrive();
  console_.ClearOutput();
  // The 2 opens the partition display, and the keys after it lead back out of MainMenu.
  console_.PressKeys("2x\x1b");
  MainMenu();
  const std::string& out = console_.Output();
  EXPECT_NE(out.find("\n Partition Information \n\n"), std::string::npos);
  // Of the 980 cylinders the last is left out, so the partition ends in cylinder 978. Its size is
  // 979 * 8 * 32 less the first track of 32 sectors, 250592.
  EXPECT_NE(out.find("  0   YES   BIGDOS        0  1   1     978  7  32    250592      32\n"
                     "  1   NO                  0  0   0       0  0   0         0       0\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Drive.Sector, 2);
}

TEST_F(InitializeDriveTest, AnswerNoWritesNothingAndChangesOnlyLastKey) {
  InsertCard("320/2/32");
  // The buffer and the fields get recognizable values, so that a change made before the question
  // is answered would show.
  std::memset(Drive.TransferBuffer, 0x5A, kTransferBufferSize);
  Drive.Cylinder = 7;
  Drive.Head = 1;
  Drive.Sector = 9;
  Drive.SectorCount = 4;
  Drive.MaxCylinder = 11;
  Drive.TotalSectors = 123;
  Drive.LastResult = 0x1234;
  struct {
    uint16_t Cylinder;
    uint8_t Head, Sector, SectorCount;
    uint16_t MaxCylinder;
    uint64_t TotalSectors;
    uint16_t LastResult;
  } before = {Drive.Cylinder,    Drive.Head,         Drive.Sector,    Drive.SectorCount,
              Drive.MaxCylinder, Drive.TotalSectors, Drive.LastResult};
  console_.PressKeys("N");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("N\n\n"));
  EXPECT_EQ(Keyboard.LastKey, 'N');
  EXPECT_EQ(Drive.Cylinder, before.Cylinder);
  EXPECT_EQ(Drive.Head, before.Head);
  EXPECT_EQ(Drive.Sector, before.Sector);
  EXPECT_EQ(Drive.SectorCount, before.SectorCount);
  EXPECT_EQ(Drive.MaxCylinder, before.MaxCylinder);
  EXPECT_EQ(Drive.TotalSectors, before.TotalSectors);
  EXPECT_EQ(Drive.LastResult, before.LastResult);
  EXPECT_TRUE(std::all_of(Drive.TransferBuffer, Drive.TransferBuffer + kTransferBufferSize,
                          [](uint8_t b) { return b == 0x5A; }));
  EXPECT_EQ(ImageSector("card.img", 0), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(ImageSector("card.img", 32), std::vector<uint8_t>(512, 0));
}

class InitializeAnswerTest : public InitializeDriveTest,
                             public testing::WithParamInterface<std::string> {};

// Other keys, extended keys included, neither answer nor show.
TEST_P(InitializeAnswerTest, IgnoresEveryKeyButYesAndNo) {
  // The scripted bus is reached through ports, so the tool has to be switched to direct access as
  // well.
  ScriptedBus bus;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys(GetParam());
  InitializeDrive();
  // Just the final n is echoed. With no key left over, the ones before it were read and dropped.
  EXPECT_EQ(console_.Output(), Screen("n\n\n"));
  EXPECT_TRUE(bus.Writes.empty());
  EXPECT_FALSE(console_.KeysLeft());
}

// The first literal is split because the 5 would otherwise be taken into the hex escape before it.
// The second is given its length, 5, since a zero byte would end it early; the zero before Y and y
// makes them extended keys, which must not count as yes.
INSTANTIATE_TEST_SUITE_P(Keys, InitializeAnswerTest,
                         testing::Values(std::string("xq\r\x1b"
                                                     "5n"),
                                         std::string("\0Y\0y"
                                                     "n",
                                                     5)));

struct RefusedGeometry {
  uint16_t cylinders, heads, sectors;
  // The text between the Reading ID Data and Nothing written lines, without its last line end.
  const char* line;
};

class InitializeRefusalTest : public InitializeDriveTest,
                              public testing::WithParamInterface<RefusedGeometry> {};

TEST_P(InitializeRefusalTest, RefusesGeometriesTheEntryCannotHoldBeforeWriting) {
  const RefusedGeometry& g = GetParam();
  ScriptedBus bus;
  // The tool learns the geometry from IDENTIFY words 1, 3 and 6, which this fills.
  bus.SetGeometry(g.cylinders, g.heads, g.sectors);
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen(std::string("y\n\n     Reading ID Data \n") + g.line +
                                      "\n     Nothing written \n"));
  EXPECT_EQ(bus.CommandsSent(0x30), 0);
  // The refusal comes after the IDENTIFY data has been taken over, so the drive's cylinder count
  // is already stored.
  EXPECT_EQ(Drive.MaxCylinder, g.cylinders);
}

// A partition that leaves out the last cylinder needs two of them, one that starts at head 1 needs
// two heads, and the entry's six-bit sector field ends at 63. 0/0/0 breaks all three lower limits,
// but only the cylinders are reported.
INSTANTIATE_TEST_SUITE_P(
    Geometries, InitializeRefusalTest,
    testing::Values(RefusedGeometry{1, 2, 32,
                                    "     Geometry 1/2/32 cannot hold the default partition:\n"
                                    "     fewer than 2 cylinders"},
                    RefusedGeometry{0, 0, 0,
                                    "     Geometry 0/0/0 cannot hold the default partition:\n"
                                    "     fewer than 2 cylinders"},
                    RefusedGeometry{100, 1, 32,
                                    "     Geometry 100/1/32 cannot hold the default partition:\n"
                                    "     fewer than 2 heads"},
                    RefusedGeometry{100, 4, 0,
                                    "     Geometry 100/4/0 cannot hold the default partition:\n"
                                    "     no sectors per track"},
                    RefusedGeometry{100, 4, 64,
                                    "     Geometry 100/4/64 cannot hold the default partition:\n"
                                    "     more than 63 sectors per track"}));

// A card whose last cylinder does not fit the entry's 10-bit field gets the
// record of the larger cards: by LBA from the second track to the card's
// last sector, the end CHS capped at 1023/H-1/S, type 0Ch.
struct LbaRecordCase {
  const char* geometry;
  // The product of the geometry, such as 1026 * 16 * 63 = 1034208.
  uint32_t sectors;
};

class InitializeLbaRecordTest : public InitializeDriveTest,
                                public testing::WithParamInterface<LbaRecordCase> {};

TEST_P(InitializeLbaRecordTest, CardsBeyondCylinder1023ArePartitionedByLba) {
  InsertCard(GetParam().geometry);
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data \n     Write Partition   \n"
                                      "     Wipe out DOS Area \n"));
  // All sectors but the first track. For 1026/16/63 that is 1034145 = 0xFC7A1, stored as A1 C7 0F
  // 00.
  const uint32_t size = GetParam().sectors - 63;
  // The bytes 0F FF FF after the type are head 15, sector 63 and cylinder 1023, whose bits 8 and 9
  // are the top two bits of the sector byte. The start, 0x3F, is LBA 63.
  const uint8_t entry[16] = {0x80,
                             0x01,
                             0x01,
                             0x00,
                             0x0C,
                             0x0F,
                             0xFF,
                             0xFF,
                             0x3F,
                             0x00,
                             0x00,
                             0x00,
                             static_cast<uint8_t>(size),
                             static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 24)};
  const std::vector<uint8_t> record = ImageSector("card.img", 0);
  EXPECT_TRUE(std::equal(entry, entry + 16, record.begin() + 446)) << GetParam().geometry;
  EXPECT_EQ(record[510], 0x55);
  EXPECT_EQ(record[511], 0xAA);
  EXPECT_EQ(ImageSector("card.img", 63), std::vector<uint8_t>(512, 0xFF));
}

// With 1026 cylinders, leaving out the last one would still end the partition in cylinder 1024,
// one more than ten bits can hold.
INSTANTIATE_TEST_SUITE_P(Geometries, InitializeLbaRecordTest,
                         testing::Values(LbaRecordCase{"1026/16/63", 1034208},
                                         LbaRecordCase{"7936/16/63", 7999488},
                                         LbaRecordCase{"16383/16/63", 16514064}));

TEST_F(InitializeDriveTest, FailedIdentifyStopsBeforeAnythingIsWritten) {
  ScriptedBus bus;
  // Ready, but without the data request bit 0x08 that the default 0x58 has, so the drive offers no
  // IDENTIFY words.
  bus.IdentifyStatus = 0x50;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data failed \n"));
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
  EXPECT_EQ(bus.CommandsSent(0x30), 0);
}

TEST_F(InitializeDriveTest, FailedRecordWriteStopsBeforeTheWipe) {
  ScriptedBus bus;
  // Left at zero, the words would give geometry 0/0/0, which is refused before the first write.
  bus.SetGeometry(320, 2, 32);
  // Already the first WRITE SECTORS command ends with an error status.
  bus.WritesAccepted = 0;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(),
            Screen("y\n\n     Reading ID Data \n     Write Partition   failed\n"));
  EXPECT_NE(Drive.LastResult, 0);
  // A single command means that the record was not tried again and the wipe was not started.
  EXPECT_EQ(bus.CommandsSent(0x30), 1);
}

TEST_F(InitializeDriveTest, FailedWipeIsReportedTheSameWay) {
  ScriptedBus bus;
  bus.SetGeometry(320, 2, 32);
  // The record is accepted and the second write, the wipe, fails.
  bus.WritesAccepted = 1;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data \n     Write Partition   \n"
                                      "     Wipe out DOS Area failed\n"));
  EXPECT_EQ(bus.CommandsSent(0x30), 2);
  EXPECT_NE(Drive.LastResult, 0);
}

}  // namespace
