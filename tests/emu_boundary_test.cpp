// What the emulated hardware answers outside a normal transfer.
#include <algorithm>

#include "support/emu_fixture.h"

namespace emutest {
namespace {

using EmuBoundaryTest = BothModes;

TEST_P(EmuBoundaryTest, DataRegisterWithoutADataRequestReadsZeroAndIgnoresWrites) {
  EXPECT_EQ(ReadBytes(4), (std::vector<uint8_t>{0, 0, 0, 0}));
  WriteSectorsAt(0, 0, 0, 1, Pattern(6));
  WriteBytes(std::vector<uint8_t>(512, 0x11));  // no command: goes nowhere
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 1, 1), Pattern(6));
}

// The data register moves words only: a byte read gives FFh, a byte write is dropped, and neither
// advances the position in the sector.
TEST_P(EmuBoundaryTest, ByteAccessToTheDataRegisterMovesNothing) {
  WriteSectorsAt(0, 0, 0, 1, Pattern(2));
  Address(0, 0, 0, 1, 1);
  Command(0x20);
  EXPECT_EQ(ReadRegister(0), 0xFF);
  WriteRegister(0, 0x12);
  EXPECT_EQ(Status(), kStatusData);
  EXPECT_EQ(ReadBytes(512), Pattern(2)) << "the whole sector is still there";
}

TEST_P(EmuBoundaryTest, CommandWrittenDuringATransferReplacesIt) {
  WriteSectorsAt(0, 0, 0, 1, Pattern(1, 2 * 512));
  Address(0, 0, 0, 1, 1);
  Command(0x30);
  // 100 of 512 bytes leave the sector incomplete, so nothing may reach the image yet.
  WriteBytes(std::vector<uint8_t>(100, 0x77));  // part of a sector
  Address(0, 0, 0, 2, 1);
  Command(0x20);
  ASSERT_EQ(Status(), kStatusData);
  const std::vector<uint8_t> all = Pattern(1, 2 * 512);
  // The read of sector 2 must start at its first byte; a position left over from the abandoned
  // write would shift the data by 100 bytes.
  EXPECT_EQ(ReadBytes(512), std::vector<uint8_t>(all.begin() + 512, all.end()));
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 1, 1), std::vector<uint8_t>(all.begin(), all.begin() + 512))
      << "the unfinished sector was never written";
}

TEST_P(EmuBoundaryTest, OddRegisterNumbersAddressTheirOwnPorts) {
  // Register numbers beyond the task file reach nothing on the card and
  // nothing on the bus (1F0h + 20h).
  EXPECT_EQ(ReadRegister(0x20), 0xFF);
  // Aimed at a port outside the card, so the status read next must still show an idle drive.
  WriteRegister(0x20, 0x00);
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_P(EmuBoundaryTest, RegisterLayerMovesCountDivTwoWordsAndStaysInTheArea) {
  WriteSectorsAt(0, 0, 0, 1, Pattern(4));
  Address(0, 0, 0, 1, 1);
  Command(0x20);
  std::vector<uint8_t> area(513, 0xEE);
  // The count is in bytes: 513 / 2 gives 256 words, exactly one sector, so the drive is ready
  // again afterwards.
  ReadDataWords(513, area);  // 256 words; the odd byte stays
  EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 512), Pattern(4));
  EXPECT_EQ(area[512], 0xEE);
  EXPECT_EQ(Status(), kStatusReady);
  Address(0, 0, 0, 1, 1);
  Command(0x20);
  std::vector<uint8_t> small(100, 0xEE);
  // The area limits the transfer to 100 bytes, which leaves 512 - 100 = 412 bytes for the last
  // read.
  ReadDataWords(512, small);  // cut to the area: 50 words
  EXPECT_EQ(Status(), kStatusData) << "the rest of the sector still waits";
  const std::vector<uint8_t> sector = Pattern(4);
  EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.end()),
            std::vector<uint8_t>(sector.begin(), sector.begin() + 100));
  EXPECT_EQ(ReadBytes(412), std::vector<uint8_t>(sector.begin() + 100, sector.end()));
}

INSTANTIATE_TEST_SUITE_P(Emulation, EmuBoundaryTest, ::testing::Values(0, 1), ModeName);

// These tests address ports directly through `emulation_->Bus()`, so they run in mode 0 only.
class EmuPortBoundaryTest : public EmulatedDriveTest {
 protected:
  void SetUp() override { StartDefault(0); }
};

// F0h goes to 1F4h and FFh to 1F5h, and a word read puts the two bytes together again in the same
// order.
TEST_F(EmuPortBoundaryTest, WordWriteToAByteRegisterSplitsLowByteFirst) {
  WritePortWord(0x1F4, 0xFFF0);
  EXPECT_EQ(ReadRegister(4), 0xF0);
  EXPECT_EQ(ReadRegister(5), 0xFF);
  EXPECT_EQ(emulation_->Bus().InWord(0x1F4), 0xFFF0);
}

TEST_F(EmuPortBoundaryTest, TheResetPortSequenceLeavesTheDriveUsable) {
  PortBus& bus = emulation_->Bus();
  bus.OutByte(0x1F6, 0xB0);
  bus.OutByte(0x1F6, 0xB0);
  bus.OutWord(0x1F4, 0xFFF0);
  const uint16_t saved = bus.InWord(0x1F0);
  EXPECT_EQ(saved, 0xFFFF) << "B0h selected the missing slave; nothing drives the data lines";
  // As `saved` is FFFFh, the OR changes nothing and all three writes send FFFFh.
  bus.OutWord(0x1F0, saved | 0x0005);
  bus.OutWord(0x1F0, saved | 0x0105);
  bus.OutWord(0x1F0, saved);
  // B0h left the slave selected, so the master must be selected again before its status can be
  // read.
  Select(0);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(Identify(0)[1], 320);
}

TEST_F(EmuPortBoundaryTest, UndecodedPortsReadFF) {
  PortBus& bus = emulation_->Bus();
  // 1EFh and 1F8h lie directly on either side of the 1F0h to 1F7h register block.
  for (uint16_t port : {0x000, 0x080, 0x1EF, 0x1F8, 0x206, 0x2F8, 0x377, 0x3F5, 0x3F8, 0xFFFF}) {
    EXPECT_EQ(bus.InByte(port), 0xFF) << std::hex << port;
  }
  EXPECT_EQ(bus.InWord(0x1F7) >> 8, 0xFF) << "the byte above the status register";
}

}  // namespace
}  // namespace emutest

namespace emutest {
namespace {

// Any sequence of register accesses leaves the drive in a state a real one
// could show, and never reaches outside its buffers (run under the
// sanitizers in CI).
TEST_F(EmuPortBoundaryTest, RandomRegisterTrafficKeepsTheStatusMeaningful) {
  // Both drives are tiny (320 and 40 sectors), so random addresses have a fair chance of hitting
  // these faults.
  folder_.Write("f.txt", "unc 5 40-45\nwritefail 7\nidnf 100\nbusy 2 C0\n");
  EmulationConfig config;
  EmulatedDriveConfig master = EmulatedDrive("master", folder_.File("m.img"), 20, 2, 8);
  master.FaultsPath = folder_.File("f.txt");
  config.Drives = {master, EmulatedDrive("slave", folder_.File("s.img"), 10, 1, 4)};
  Start(config, 0);
  static const uint8_t kCommands[] = {0x20, 0x30, 0x40, 0x50, 0x87, 0x89, 0x90, 0x91, 0x03,
                                      0xC0, 0xC4, 0xC6, 0xEC, 0xF5, 0xF7, 0x00, 0xFF};
  static const uint8_t kStates[] = {0x00, 0x50, 0x51, 0x58, 0x71, 0x80};
  PortBus& bus = emulation_->Bus();
  // The fixed seed repeats the same traffic on each run, so the step number in a failure message
  // can be reproduced.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Uses the upper half, because the low bits of such a generator repeat after short periods.
    return seed >> 16;
  };
  for (int step = 0; step < 200000; ++step) {
    const uint32_t pick = next() % 16;
    const uint8_t value = static_cast<uint8_t>(next());
    // Of 16 picks, 6 read data, 2 write data, 4 set a register, 1 sends a command, 1 writes device
    // control and 2 check the status.
    if (pick < 6) {
      bus.InWord(0x1F0);
    } else if (pick < 8) {
      bus.OutWord(0x1F0, static_cast<uint16_t>(next()));
    } else if (pick < 12) {
      // Covers 1F1h to 1F6h and so never sends a command. Values below 24 keep addresses small,
      // and 16 to 23 written to 1F6h select the slave.
      bus.OutByte(static_cast<uint16_t>(0x1F1 + value % 6), static_cast<uint8_t>(next() % 24));
    } else if (pick == 12) {
      bus.OutByte(0x1F7, kCommands[value % sizeof kCommands]);
    } else if (pick == 13) {
      // The mask keeps bit 2, the software reset, so resets also fall into the middle of
      // transfers.
      bus.OutByte(0x3F6, value & 0x0C);
    } else {
      // Checks the status register and the alternate status at 3F6h against the same list.
      const uint8_t status = bus.InByte(pick == 14 ? 0x1F7 : 0x3F6);
      ASSERT_NE(std::find(std::begin(kStates), std::end(kStates), status), std::end(kStates))
          << "step " << step << " status " << std::hex << int(status);
    }
  }
}

}  // namespace
}  // namespace emutest
