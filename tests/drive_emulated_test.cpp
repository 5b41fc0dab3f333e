// The drive operations against the emulated flash card, over ports and
// through Socket Services.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "support/emu_fixture.h"

namespace {

// Counts calls to the sleep hook, not their length, so a test can tell a drive that answered at
// once from one that was waited for.
int EmuSleeps = 0;
void CountEmuSleep(uint32_t) { ++EmuSleeps; }

// The parameter is the access mode: 0 puts the card at "master", 1 at "socket1". SetUp starts no
// card, so a test calls StartCard before its first drive operation.
class AtaEmulatedTest : public emutest::EmulatedDriveTest,
                        public testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    EmuSleeps = 0;
    SetSleepForTesting(CountEmuSleep);
  }
  void TearDown() override {
    SetSleepForTesting(nullptr);
    EmulatedDriveTest::TearDown();
  }
  // One card of the default geometry, with a fault file when faults is given.
  void StartCard(const std::string& faults = "") {
    EmulationConfig config;
    EmulatedDriveConfig drive =
        emutest::EmulatedDrive("master", folder_.File("card.img"), 320, 2, 32);
    if (!faults.empty()) {
      folder_.Write("faults.txt", faults);
      drive.FaultsPath = folder_.File("faults.txt");
    }
    config.Drives.push_back(drive);
    // The entry already in the list is changed, since push_back copied the drive. This must come
    // before Start, which takes the config.
    config.Drives.back().Location = GetParam() == 0 ? "master" : "socket1";
    Start(config, GetParam());
  }
  static std::span<uint8_t> Buffer() {
    return {Drive.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
  }
  static void At(uint16_t c, uint8_t h, uint8_t s) {
    Drive.Cylinder = c;
    Drive.Head = h;
    Drive.Sector = s;
  }
  static void FillPattern(size_t bytes, uint8_t seed) {
    // 13 * i repeats every 256 bytes, so without i / 512 all sectors would be alike. With seed 3,
    // sector 0 starts with 3 and sector 1 with 4, which exposes swapped or repeated sectors.
    for (size_t i = 0; i < bytes; ++i)
      Drive.TransferBuffer[i] = static_cast<uint8_t>(seed + i * 13 + i / 512);
  }
  static std::vector<uint8_t> Bytes(size_t count) {
    return {Drive.TransferBuffer, Drive.TransferBuffer + count};
  }
  static void ExpectAddress(uint16_t c, uint8_t h, uint8_t s) {
    EXPECT_EQ(Drive.Cylinder, c);
    EXPECT_EQ(Drive.Head, h);
    EXPECT_EQ(Drive.Sector, s);
  }
};

TEST_P(AtaEmulatedTest, WrittenSectorsReadBackAcrossTheTrackEnd) {
  StartCard();
  FillPattern(4 * 512, 3);
  const std::vector<uint8_t> written = Bytes(4 * 512);
  // Head 1 is the last of two and sector 32 the last of its track. The four sectors are therefore
  // 0/1/31, 0/1/32, 1/0/1 and 1/0/2, leaving the address at 1/0/3.
  At(0, 1, 31);
  EXPECT_EQ(WriteSectors(0, Buffer(), 4), ResultOk);
  ExpectAddress(1, 0, 3);
  At(0, 1, 31);
  // Overwrites the written data so that a read that moved nothing could not pass the comparison.
  std::memset(Drive.TransferBuffer, 0xEE, kTransferBufferSize);
  EXPECT_EQ(ReadSectors(0, Buffer(), 4), ResultOk);
  EXPECT_EQ(Bytes(4 * 512), written);
  EXPECT_EQ(Drive.TransferBuffer[4 * 512], 0) << "the rest of the buffer is cleared";
  ExpectAddress(1, 0, 3);
  EXPECT_EQ(EmuSleeps, 0) << "a drive that answers at once costs no sleep";
}

TEST_P(AtaEmulatedTest, IdentifyGivesTheGeometry) {
  StartCard();
  EXPECT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
  LoadGeometry(0);
  EXPECT_EQ(Drive.MaxCylinder, 320);
  // The Max fields hold counts for cylinders and heads: the highest head is 1 and the highest
  // cylinder 319.
  EXPECT_EQ(Drive.MaxHead, 2);
  EXPECT_EQ(Drive.MaxSector, 32);
}

TEST_P(AtaEmulatedTest, ReadMultipleWithAShortLastBlockEndsCleanly) {
  StartCard();
  FillPattern(5 * 512, 9);
  const std::vector<uint8_t> written = Bytes(5 * 512);
  At(2, 0, 30);
  ASSERT_EQ(WriteSectors(0, Buffer(), 5), ResultOk);
  // Blocks of four split the five sectors into one full block and a last block of one sector.
  ASSERT_EQ(SetMultipleMode(4), ResultOk);
  EXPECT_EQ(Drive.MultipleCount, 4);
  At(2, 0, 30);
  EXPECT_EQ(ReadMultiple(0, Buffer(), 5), ResultOk);
  EXPECT_EQ(Bytes(5 * 512), written);
  ExpectAddress(2, 1, 3);
  // 50h has busy (80h), data request (08h) and error (01h) all clear.
  EXPECT_EQ(ReadRegister(RegStatus), 0x50) << "the drive has no transfer left pending";
}

TEST_P(AtaEmulatedTest, RejectedBlockSizeFallsBackToOne) {
  StartCard();
  // ATA block sizes are powers of two, so the card refuses 3. The caller sees ResultTimeout here,
  // not an error register value.
  EXPECT_EQ(SetMultipleMode(3), ResultTimeout);
  EXPECT_EQ(Drive.MultipleCount, 1);
}

TEST_P(AtaEmulatedTest, ReadMultipleWithoutBlockSizeSendsNothing) {
  StartCard();
  Drive.MultipleCount = 0;
  EXPECT_EQ(ReadMultiple(0, Buffer(), 4), ResultRefused);
  // A command the card aborted would have left the error bit (01h) set in the status.
  EXPECT_EQ(ReadRegister(RegStatus), 0x50);
}

TEST_P(AtaEmulatedTest, SoftResetEndsMultipleModeOnTheCard) {
  StartCard();
  ASSERT_EQ(SetMultipleMode(4), ResultOk);
  EXPECT_EQ(SoftReset(), ResultOk);
  At(0, 0, 1);
  // 0004h is the card's abort bit. Getting it instead of ResultRefused shows that
  // Drive.MultipleCount is still nonzero after the reset, so the command does reach the card.
  EXPECT_EQ(ReadMultiple(0, Buffer(), 4), 0x0004) << "READ MULTIPLE aborts with multiple mode off";
}

TEST_P(AtaEmulatedTest, AddressBeyondTheGeometryGivesIdnf) {
  StartCard();
  At(320, 0, 1);
  EXPECT_EQ(ReadSectors(0, Buffer(), 1), 0x0010);
  // A failed read leaves the address on the sector that failed.
  ExpectAddress(320, 0, 1);
}

TEST_P(AtaEmulatedTest, VerifyFindsAnInjectedBadSector) {
  StartCard("unc 0/0/5\n");
  At(0, 0, 4);
  EXPECT_EQ(VerifySectors(0, Buffer(), 1), ResultOk);
  ExpectAddress(0, 0, 5);
  EXPECT_EQ(VerifySectors(0, Buffer(), 1), 0x0040);
  ExpectAddress(0, 0, 5);
  // Rewriting the sector repairs it.
  Drive.IncrementMode = 0;
  // With IncrementMode 0 the address stays at 0/0/5, so the read that follows tests the rewritten
  // sector and not sector 6.
  EXPECT_EQ(WriteSectors(0, Buffer(), 1), ResultOk);
  EXPECT_EQ(ReadSectors(0, Buffer(), 1), ResultOk);
}

TEST_P(AtaEmulatedTest, WriteThatTheDriveRefusesStillMovesPastTheSector) {
  StartCard("writefail 0/0/2\n");
  Drive.TimeoutCount = 100;
  At(0, 0, 1);
  uint16_t result = WriteSectors(0, Buffer(), 3);
  EXPECT_NE(result, ResultOk);
  EXPECT_NE(result, ResultTimeout);
  // Sector 1 succeeds and sector 2 fails, yet the address goes on to 3. Reads and verifies stop on
  // the failing sector instead.
  ExpectAddress(0, 0, 3);
}

TEST_P(AtaEmulatedTest, BusyDriveCostsSleepsButSucceeds) {
  StartCard("busy 5 20\n");
  At(0, 0, 1);
  EXPECT_EQ(ReadSectors(0, Buffer(), 2), ResultOk);
  EXPECT_GT(EmuSleeps, 0);
}

TEST_P(AtaEmulatedTest, MissingDataRequestTimesOutAfterTimeoutCountSleeps) {
  StartCard("nodrq 20\n");
  Drive.TimeoutCount = 30;
  At(0, 0, 1);
  EXPECT_EQ(ReadSectors(0, Buffer(), 1), ResultTimeout);
}

TEST_P(AtaEmulatedTest, FlashCommandsSucceed) {
  StartCard();
  At(0, 0, 1);
  EXPECT_EQ(TranslateSector(0, Buffer(), 2), ResultOk);
  EXPECT_EQ(EraseSectors(0, Buffer(), 0, 0, 1, 1), ResultOk);
  // 01h is the ATA diagnostic code for a device that passed, not an error bit.
  EXPECT_EQ(ExecuteDiagnostics(0), 0x0001);
  uint16_t wear = WearLevel(0, 0);
  EXPECT_NE(wear, WearLevelFailed);
  EXPECT_GE(wear, 1);
  EXPECT_LE(wear, 60000);
  // Sets the address afresh so that the final check does not depend on where the earlier commands
  // left it.
  At(0, 0, 1);
  EXPECT_EQ(FormatTrack(0, Buffer(), 1), ResultOk);
  ExpectAddress(0, 1, 1);
}

TEST_P(AtaEmulatedTest, AbsentSlaveTimesOutAtOnce) {
  StartCard();
  // The filler makes the zero checked below meaningful: IdentifyDrive clears the slot even when no
  // drive answers.
  std::memset(Drive.IdentifyTable[1], 0xEE, kIdentifySlotSize);
  EXPECT_EQ(IdentifyDrive(1, Drive.IdentifyTable[1]), ResultTimeout);
  EXPECT_EQ(EmuSleeps, 0);
  EXPECT_EQ(Drive.IdentifyTable[1][0], 0);
}

INSTANTIATE_TEST_SUITE_P(Emulated, AtaEmulatedTest, testing::Values(0, 1), emutest::ModeName);

}  // namespace
