// Cards beyond 16383/16/63: their IDENTIFY words, 28-bit and 48-bit LBA with
// the register pairs, and the end of the card, on sparse images.
#include <fcntl.h>
#include <unistd.h>

#include "drive/drive_state.h"
#include "support/emu_fixture.h"

namespace emutest {
namespace {

// Both sizes lie above the 16,514,064 sectors of 16383/16/63. This one stays below the 268,435,456
// sectors that 28 bits can address, the next one doesn't, so the pair separates the two LBA
// ranges.
constexpr uint64_t k16GiB = 33554432;    // sectors
constexpr uint64_t k200GiB = 419430400;  // sectors, beyond 28-bit LBA

class EmuLargeCardTest : public EmulatedDriveTest {
 protected:
  // A sparse image of that many sectors on the master position, reached
  // over ports.
  void StartCard(uint64_t sectors, int lba48 = -1, const std::string& faults = "") {
    MakeCardImage(sectors);
    EmulationConfig config;
    config.Drives.push_back(EmulatedDrive("master", image_));
    config.Drives.back().Lba48 = lba48;
    if (!faults.empty()) {
      folder_.Write("faults.txt", faults);
      config.Drives.back().FaultsPath = folder_.File("faults.txt");
    }
    Start(config, 0);
  }
  static void Lba28(uint32_t lba, int count) {
    WriteRegister(6, static_cast<uint8_t>(0xE0 | ((lba >> 24) & 0x0F)));
    WriteRegister(2, static_cast<uint8_t>(count));
    WriteRegister(3, static_cast<uint8_t>(lba));
    WriteRegister(4, static_cast<uint8_t>(lba >> 8));
    WriteRegister(5, static_cast<uint8_t>(lba >> 16));
  }
  // The previous content first, as a 48-bit command takes it.
  static void Lba48(uint64_t lba, uint32_t count) {
    WriteRegister(6, 0xE0);
    WriteRegister(2, static_cast<uint8_t>(count >> 8));
    WriteRegister(3, static_cast<uint8_t>(lba >> 24));
    WriteRegister(4, static_cast<uint8_t>(lba >> 32));
    WriteRegister(5, static_cast<uint8_t>(lba >> 40));
    WriteRegister(2, static_cast<uint8_t>(count));
    WriteRegister(3, static_cast<uint8_t>(lba));
    WriteRegister(4, static_cast<uint8_t>(lba >> 8));
    WriteRegister(5, static_cast<uint8_t>(lba >> 16));
  }
  // The task file's address as the drive shows it, high halves by HOB.
  static uint64_t Shown48() {
    uint64_t low = ReadRegister(3) | ReadRegister(4) << 8 | ReadRegister(5) << 16;
    WriteRegister(Drive.ControlRegister, 0x88);
    uint64_t high = ReadRegister(3) | ReadRegister(4) << 8 | ReadRegister(5) << 16;
    WriteRegister(Drive.ControlRegister, 0x08);
    return high << 24 | low;
  }
  static void WriteData(uint8_t command, int sectors, const std::vector<uint8_t>& data) {
    Command(command);
    for (int i = 0; i < sectors; ++i) {
      ASSERT_EQ(Status(), kStatusData) << "sector " << i;
      WriteDataWords(512,
                     std::span<const uint8_t>(data).subspan(static_cast<size_t>(i) * 512, 512));
    }
  }
  static std::vector<uint8_t> ReadData(uint8_t command, int sectors) {
    Command(command);
    std::vector<uint8_t> data;
    for (int i = 0; i < sectors; ++i) {
      EXPECT_EQ(Status(), kStatusData) << "sector " << i;
      const std::vector<uint8_t> sector = ReadBytes(512);
      data.insert(data.end(), sector.begin(), sector.end());
    }
    return data;
  }
  static uint64_t Words(const std::vector<uint16_t>& w, int first, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 16 | w[static_cast<size_t>(first + i)];
    return value;
  }
};

struct IdentifyCase {
  uint64_t Sectors;
  int Lba48Key;
  uint32_t Lba28Count;  // words 60-61
  bool Lba48;           // words 83 and 86 bit 10
};

class EmuLargeIdentifyTest : public EmuLargeCardTest,
                             public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(EmuLargeIdentifyTest, IdentifyReportsTheWholeCard) {
  const IdentifyCase& c = GetParam();
  StartCard(c.Sectors, c.Lba48Key);
  const std::vector<uint16_t> w = Identify(0);
  EXPECT_EQ(w[1], 16383);
  EXPECT_EQ(w[3], 16);
  EXPECT_EQ(w[6], 63);
  EXPECT_EQ(w[54], 16383);
  EXPECT_EQ(w[55], 16);
  EXPECT_EQ(w[56], 63);
  EXPECT_EQ(Words(w, 57, 2), 16514064u);
  EXPECT_NE(w[49] & 0x0200, 0) << "LBA supported";
  EXPECT_EQ(Words(w, 60, 2), c.Lba28Count);
  EXPECT_EQ(static_cast<uint64_t>(w[7]) << 16 | w[8], std::min<uint64_t>(c.Sectors, 0xFFFFFFFF))
      << "CompactFlash sectors per card, high word first";
  EXPECT_EQ((w[83] & 0x0400) != 0, c.Lba48);
  EXPECT_EQ((w[86] & 0x0400) != 0, c.Lba48);
  // Words 82-84 are valid on every card: they show its SMART.
  EXPECT_EQ(w[83] & 0xC000, 0x4000);
  EXPECT_EQ(w[82] & 1, 1);
  EXPECT_EQ(Words(w, 100, 4), c.Lba48 ? c.Sectors : 0);
}

// Crosses both sizes with the key left open and with it forced against what the size would choose.
// The last card is one sector larger than its geometry, so a count computed from cylinders, heads
// and sectors would fall short by one.
INSTANTIATE_TEST_SUITE_P(Sizes, EmuLargeIdentifyTest,
                         ::testing::Values(IdentifyCase{k16GiB, -1, k16GiB, false},
                                           IdentifyCase{k16GiB, 1, k16GiB, true},
                                           IdentifyCase{k200GiB, -1, 0x0FFFFFFF, true},
                                           IdentifyCase{k200GiB, 0, 0x0FFFFFFF, false},
                                           IdentifyCase{16514065, -1, 16514065, false}));

TEST_F(EmuLargeCardTest, Lba28ReachesBeyondTheGeometryAndTheEndIsIdnf) {
  StartCard(k16GiB);
  const uint32_t lba = 30000000;  // 15.36 GB
  const std::vector<uint8_t> data = Pattern(9, 2 * 512);
  Lba28(lba, 2);
  WriteData(0x30, 2, data);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(ImageBytes(lba, 1024), data);
  Lba28(lba, 2);
  EXPECT_EQ(ReadData(0x20, 2), data);
  EXPECT_EQ(Status(), kStatusReady);
  // The last sector reads; the one after it does not exist.
  Lba28(static_cast<uint32_t>(k16GiB - 1), 2);
  // Two sectors are asked for but only the first exists, so the command starts normally and fails
  // at the second.
  Command(0x20);
  ASSERT_EQ(Status(), kStatusData);
  ReadBytes(512);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
  // Here the start itself is beyond the end. A verify moves no data, so the error comes at once.
  Lba28(static_cast<uint32_t>(k16GiB), 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
}

// Words 60-61 give 0FFFFFFFh sectors, LBA 0 to 0FFFFFFEh: a 28-bit command
// at 0FFFFFFFh is IDNF, the 48-bit one there reads.
TEST_F(EmuLargeCardTest, Lba28EndsOnePastWords60And61) {
  StartCard(k200GiB);
  for (uint8_t command : {uint8_t{0x20}, uint8_t{0x40}}) {
    Lba28(0x0FFFFFFF, 1);
    Command(command);
    EXPECT_EQ(Status(), kStatusError) << int(command);
    EXPECT_EQ(Error(), 0x10) << int(command);
  }
  Lba28(0x0FFFFFFE, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
  Lba48(0x0FFFFFFF, 1);
  Command(0x24);
  EXPECT_EQ(Status(), kStatusData);
  ReadBytes(512);
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_F(EmuLargeCardTest, ExtCommandsTakeTheRegisterPairsAndShowThemByHob) {
  StartCard(k200GiB);
  const uint64_t lba = 0x10000000 + 12345;  // beyond 28 bits
  const std::vector<uint8_t> data = Pattern(3, 3 * 512);
  Lba48(lba, 3);
  WriteData(0x34, 3, data);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(ImageBytes(lba, 3 * 512), data);
  EXPECT_EQ(Shown48(), lba + 2) << "the task file names the last sector";
  Lba48(lba, 3);
  EXPECT_EQ(ReadData(0x24, 3), data);
  EXPECT_EQ(Status(), kStatusReady);
  // A 28-bit command reads the low halves only: not the same sector.
  Lba28(static_cast<uint32_t>(lba & 0x0FFFFFFF), 1);
  EXPECT_NE(ReadData(0x20, 1), std::vector<uint8_t>(data.begin(), data.begin() + 512));
  // Written as previous content, the high halves read back with HOB.
  WriteRegister(3, 0xAB);
  WriteRegister(3, 0xCD);
  EXPECT_EQ(ReadRegister(3), 0xCD);
  WriteRegister(Drive.ControlRegister, 0x88);
  EXPECT_EQ(ReadRegister(3), 0xAB);
  WriteRegister(4, 0x00);  // a write clears HOB
  EXPECT_EQ(ReadRegister(3), 0xCD);
  WriteRegister(Drive.ControlRegister, 0x08);
}

TEST_F(EmuLargeCardTest, ExtCountZeroIs65536Sectors) {
  // A fault at sector 65535 lies inside a verify of count 0 from sector
  // 0; one at 65536 lies beyond it.
  for (const uint64_t fault : {65535ull, 65536ull}) {
    StartCard(k200GiB, -1, "unc " + std::to_string(fault) + "\n");
    // Both halves of the count are zero. The verify then runs over sectors 0 to 65535, and the two
    // faults sit on either side of its end.
    Lba48(0, 0);
    Command(0x42);
    if (fault == 65535) {
      EXPECT_EQ(Status(), kStatusError);
      EXPECT_EQ(Error(), 0x40);
      EXPECT_EQ(Shown48(), 65535u);
    } else {
      EXPECT_EQ(Status(), kStatusReady);
    }
  }
}

// A clean verify of many sectors leaves the task file as the walk sector by
// sector does: the last sector named, the count 0; one that runs off the
// card's end names the first sector beyond it.
TEST_F(EmuLargeCardTest, AVerifyOfManySectorsEndsNamingItsLastSector) {
  StartCard(k200GiB, -1, "unc 5000000\n");
  struct Case {
    bool Extended;
    uint64_t Lba;
    uint32_t Count;
    uint8_t Error;
    uint64_t Shown;
  };
  for (const Case& c :
       {Case{true, 300000000, 300, 0, 300000299}, Case{true, 0xFFFF80, 0x100, 0, 0x100007F},
        Case{false, 0x0FFFF00, 0, 0, 0x0FFFFFF}, Case{true, k200GiB - 10, 20, 0x10, k200GiB},
        Case{true, 4999900, 200, 0x40, 5000000}}) {
    if (c.Extended) {
      Lba48(c.Lba, c.Count);
      Command(0x42);
    } else {
      Lba28(static_cast<uint32_t>(c.Lba), static_cast<int>(c.Count));
      Command(0x40);
    }
    EXPECT_EQ(Status(), c.Error == 0 ? kStatusReady : kStatusError) << c.Lba;
    if (c.Error != 0) {
      EXPECT_EQ(Error(), c.Error) << c.Lba;
    } else {
      EXPECT_EQ(ReadRegister(2), 0) << c.Lba;
    }
    if (c.Extended) {
      EXPECT_EQ(Shown48(), c.Shown) << c.Lba;
    } else {
      const uint64_t shown = ReadRegister(3) | ReadRegister(4) << 8 | ReadRegister(5) << 16 |
                             (ReadRegister(6) & 0x0F) << 24;
      EXPECT_EQ(shown, c.Shown) << c.Lba;
    }
  }
}

TEST_F(EmuLargeCardTest, LongExtWriteLandsWholeAtItsPlace) {
  StartCard(k200GiB);
  // 300 needs the high half of the count: a drive that took only the low byte would stop after 44
  // sectors. One sector more would run over the end.
  const uint64_t lba = k200GiB - 300;  // runs to the last sector
  const std::vector<uint8_t> data = Pattern(5, 300 * 512);
  Lba48(lba, 300);
  WriteData(0x34, 300, data);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(ImageBytes(lba, data.size()), data);
  Lba48(k200GiB, 1);
  Command(0x42);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10) << "beyond the last sector";
}

// WRITE MULTIPLE EXT: one data request per block of the multiple count,
// whose sectors count off when the whole block is in; count 0 is 65,536
// sectors, the last block short when the count is not a multiple.
TEST_F(EmuLargeCardTest, WriteMultipleExtTakesBlocksOfTheMultipleCount) {
  StartCard(k200GiB);
  // The block size is passed in the sector count register and must be set before the multiple
  // command is issued.
  WriteRegister(2, 16);
  Command(0xC6);  // SET MULTIPLE MODE: blocks of 16
  ASSERT_EQ(Status(), kStatusReady);
  const uint64_t lba = 0x10000000 + 777;
  const std::vector<uint8_t> data = Pattern(9, 65536 * 512);
  Lba48(lba, 0);
  Command(0x39);
  // 65,536 sectors make 4096 blocks. Each is sent in two parts, so that the state in the middle of
  // a block can be looked at.
  for (uint32_t block = 0; block < 65536 / 16; ++block) {
    ASSERT_EQ(Status(), kStatusData) << "block " << block;
    const auto piece = std::span<const uint8_t>(data).subspan(block * 16 * 512, 16 * 512);
    WriteDataWords(512, piece.first(512));
    ASSERT_EQ(Status(), kStatusData) << "the block is not done after one sector";
    if (block == 0) {
      EXPECT_EQ(ReadRegister(2), 0) << "no sector of the block counted off yet";
    }
    WriteDataWords(15 * 512, piece.subspan(512));
  }
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(Shown48(), lba + 65535) << "the task file names the last sector";
  EXPECT_EQ(ImageBytes(lba, data.size()), data);
  // 20 sectors: a block of 16, then one of 4.
  Lba48(lba, 20);
  Command(0x39);
  const std::vector<uint8_t> short_ = Pattern(4, 20 * 512);
  WriteDataWords(16 * 512, std::span<const uint8_t>(short_).first(16 * 512));
  ASSERT_EQ(Status(), kStatusData);
  // 20 - 16 = 4 sectors are left, and they form the short last block.
  EXPECT_EQ(ReadRegister(2), 4);
  WriteDataWords(4 * 512, std::span<const uint8_t>(short_).subspan(16 * 512));
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(ImageBytes(lba, short_.size()), short_);
}

TEST_F(EmuLargeCardTest, WriteMultipleWithoutABlockSizeIsAborted) {
  StartCard(k200GiB);
  for (const uint8_t command : {0xC5, 0x39}) {
    // The card has just started and no SET MULTIPLE MODE was sent, so there is no block size to
    // use. The 28-bit and the 48-bit command both have to abort.
    Lba48(0x10000000, 1);
    Command(command);
    EXPECT_EQ(Status(), kStatusError) << int{command};
    EXPECT_EQ(Error(), 0x04) << int{command};
  }
}

TEST_F(EmuLargeCardTest, CardWithoutThe48BitSetRefusesExtCommands) {
  // The size alone would bring the 48-bit set, so the 0 is what takes it away.
  StartCard(k200GiB, 0);
  for (const uint8_t command : {0x24, 0x29, 0x34, 0x39, 0x42}) {
    Lba48(0x10000000, 1);
    Command(command);
    EXPECT_EQ(Status(), kStatusError) << int{command};
    EXPECT_EQ(Error(), 0x04) << int{command};
  }
}

// The lock covers every command that changes sectors, the 48-bit write too.
TEST_F(EmuLargeCardTest, LockedCardRefusesTheExtWriteAndStillReads) {
  StartCard(k200GiB);
  const uint8_t key[5] = {0x55, 0xAA, 0x5A, 0xA5, 0x00};
  // The five bytes go into registers 1 to 5 in order, hence the index reg - 1, and must be in
  // place before command 0x89.
  for (int reg = 1; reg <= 5; ++reg) WriteRegister(static_cast<uint16_t>(reg), key[reg - 1]);
  Command(0x89);
  ASSERT_EQ(Status(), kStatusReady);
  Lba48(0x10000000, 1);
  Command(0x34);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
  Lba48(0x10000000, 1);
  // Zeros show that the refused write left the sector as it was, and the read itself shows that
  // the lock doesn't stop reading.
  EXPECT_EQ(ReadData(0x24, 1), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_F(EmuLargeCardTest, FaultsByLbaBeyondTheGeometryAreFound) {
  StartCard(k16GiB, -1, "unc 20000000\nidnf 30000000-30000001\n");
  // The verify starts one sector before the fault. The first sector passes, and the address must
  // then name 20,000,000, the one that failed.
  Lba28(19999999, 2);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x40);
  EXPECT_EQ(ReadRegister(3) | ReadRegister(4) << 8 | ReadRegister(5) << 16 |
                (ReadRegister(6) & 0x0F) << 24,
            20000000);
  // 30,000,001 is the end of the range in the plan, which therefore counts as part of it.
  Lba28(30000001, 1);
  Command(0x40);
  EXPECT_EQ(Error(), 0x10);
}

TEST_F(EmuLargeCardTest, FaultPlanBeyondTheLastSectorIsRefused) {
  MakeCardImage(k16GiB);
  folder_.Write("faults.txt", "unc " + std::to_string(k16GiB) + "\n");
  EmulationConfig config;
  config.Drives.push_back(EmulatedDrive("master", image_));
  config.Drives.back().FaultsPath = folder_.File("faults.txt");
  std::string error;
  EXPECT_EQ(CreateEmulation(config, error), nullptr);
  EXPECT_NE(error.find("beyond the drive's 33554432 sectors"), std::string::npos) << error;
}

}  // namespace
}  // namespace emutest
