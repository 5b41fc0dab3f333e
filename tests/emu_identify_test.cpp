// IDENTIFY DRIVE data of the emulated flash card.
#include "support/emu_fixture.h"

namespace emutest {
namespace {

using EmuIdentifyTest = BothModes;

TEST_P(EmuIdentifyTest, DefaultCardDescribesItsGeometryAndCapacity) {
  const std::vector<uint16_t> w = Identify(0);
  EXPECT_EQ(w[0], 0x848A);
  EXPECT_EQ(w[1], 320);
  EXPECT_EQ(w[3], 2);
  EXPECT_EQ(w[6], 32);
  EXPECT_EQ(w[7], 0);  // sectors per card: high half first, as on a CompactFlash card
  EXPECT_EQ(w[8], 20480);
  EXPECT_EQ(w[60], 20480);
  EXPECT_EQ(w[61], 0);
}

TEST_P(EmuIdentifyTest, TextsAreInAtaByteOrderAndPaddedWithSpaces) {
  const std::vector<uint16_t> w = Identify(0);
  EXPECT_EQ(IdentifyText(w, 27, 20), "VATA EMULATED FLASH ATA CARD            ");
  EXPECT_EQ(IdentifyText(w, 10, 10), "EMU00000001         ");
  EXPECT_EQ(IdentifyText(w, 23, 4), "EMU 1.00");
  EXPECT_EQ(IdentifyText(w, 138, 12), "BCEMU00000001           ");
}

TEST_P(EmuIdentifyTest, OptionsAndTimingWords) {
  const std::vector<uint16_t> w = Identify(0);
  EXPECT_EQ(w[20], 2);       // dual port, multi sector
  EXPECT_EQ(w[21], 2);       // 1 KB
  EXPECT_EQ(w[22], 4);       // ECC bytes
  EXPECT_EQ(w[47], 0x8010);  // 80h, the largest multiple count
  EXPECT_EQ(w[48], 0);       // no doubleword I/O
  EXPECT_EQ(w[49], 0x0200);  // LBA, no DMA
  EXPECT_EQ(w[51] >> 8, 2);  // PIO mode 2
  EXPECT_EQ(w[53] & 1, 1);   // words 54-58 valid
  EXPECT_EQ(w[54], 320);
  EXPECT_EQ(w[55], 2);
  EXPECT_EQ(w[56], 32);
  EXPECT_EQ(w[57], 20480);
  EXPECT_EQ(w[58], 0);
  EXPECT_EQ(w[59], 0);  // multiple mode off
}

TEST_P(EmuIdentifyTest, RegistersAfterIdentifyShowReadyWithoutError) {
  Identify(0);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(Error(), 0);
}

INSTANTIATE_TEST_SUITE_P(Emulation, EmuIdentifyTest, ::testing::Values(0, 1), ModeName);

class EmuIdentifySettingsTest : public EmulatedDriveTest {};

TEST_F(EmuIdentifySettingsTest, ModelSerialAndLargeCapacityFromTheDriveOption) {
  EmulationConfig config;
  EmulatedDriveConfig drive = EmulatedDrive("master", folder_.File("big.img"), 4000, 16, 63);
  drive.Model = "TEST MODEL X";
  drive.Serial = "SN-42";
  config.Drives.push_back(drive);
  Start(config, 0);
  const std::vector<uint16_t> w = Identify(0);
  EXPECT_EQ(IdentifyText(w, 27, 20).substr(0, 13), "TEST MODEL X ");
  EXPECT_EQ(IdentifyText(w, 10, 10).substr(0, 6), "SN-42 ");
  EXPECT_EQ(IdentifyText(w, 138, 12).substr(0, 8), "BCSN-42 ");
  const uint32_t total = 4000u * 16u * 63u;  // above 65535: both halves used
  EXPECT_EQ(w[7], total >> 16);
  EXPECT_EQ(w[8], total & 0xFFFF);
  EXPECT_EQ(w[60], total & 0xFFFF);
  EXPECT_EQ(w[61], total >> 16);
  EXPECT_EQ(w[1], 4000);
  EXPECT_EQ(w[3], 16);
  EXPECT_EQ(w[6], 63);
}

}  // namespace
}  // namespace emutest
