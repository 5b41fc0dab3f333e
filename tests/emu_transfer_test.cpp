// Sector commands of the emulated drive: the PIO protocol sector by sector
// and block by block, over ports and through Socket Services.
#include "support/emu_fixture.h"

namespace emutest {
namespace {

using EmuTransferTest = BothModes;

// The default geometry has 2 heads of 32 sectors, so four sectors from 0/1/31 use up the last head
// and continue on the next cylinder.
TEST_P(EmuTransferTest, WrittenSectorsReadBackAcrossATrackAndHeadBoundary) {
  const std::vector<uint8_t> data = Pattern(3, 4 * 512);
  WriteSectorsAt(0, 0, 1, 31, data);  // 0/1/31, 0/1/32, 1/0/1, 1/0/2
  EXPECT_EQ(ReadSectorsAt(0, 0, 1, 31, 4), data);
  // The same sectors addressed one at a time.
  EXPECT_EQ(ReadSectorsAt(0, 1, 0, 1, 1),
            std::vector<uint8_t>(data.begin() + 1024, data.begin() + 1536));
}

// After the transfer the sector count has run down to 0 and the address stays on the last sector
// read, 1/0/2, not on the one after it.
TEST_P(EmuTransferTest, TaskFileNamesTheLastSectorAfterAMultiSectorRead) {
  ReadSectorsAt(0, 0, 1, 31, 4);
  EXPECT_EQ(ReadRegister(2), 0);
  EXPECT_EQ(ReadRegister(3), 2);
  EXPECT_EQ(ReadRegister(4), 1);
  EXPECT_EQ(ReadRegister(5), 0);
  EXPECT_EQ(ReadRegister(6), 0xA0);
}

TEST_P(EmuTransferTest, DataRequestPerSectorEndsAfterTheLastSector) {
  Address(0, 0, 0, 1, 2);
  Command(0x20);
  EXPECT_EQ(Status(), kStatusData);
  // 510 bytes are 255 of the 256 words in a sector.
  ReadBytes(510);
  EXPECT_EQ(Status(), kStatusData);  // one word of the first sector still waits
  ReadBytes(2);
  EXPECT_EQ(Status(), kStatusData);  // second sector
  ReadBytes(512);
  EXPECT_EQ(Status(), kStatusReady);
}

// The count register is eight bits wide, so 0 stands for 256. The loop requires a data request for
// each sector, and the plain ready status afterwards shows that no further one follows.
TEST_P(EmuTransferTest, SectorCountZeroMeans256Sectors) {
  Address(0, 0, 0, 1, 0);
  Command(0x20);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(Status(), kStatusData) << i;
    ReadBytes(512);
  }
  EXPECT_EQ(Status(), kStatusReady);
}

struct BadAddress {
  // The name becomes part of the test's name, where GoogleTest allows only letters and digits.
  const char* Name;
  int Cylinder, Head, Sector;
};

// The parameter pairs the access mode with a bad address; SetUp needs only the mode.
class EmuAddressTest : public EmulatedDriveTest,
                       public ::testing::WithParamInterface<std::tuple<uint8_t, BadAddress>> {
 protected:
  void SetUp() override { StartDefault(std::get<0>(GetParam())); }
};

TEST_P(EmuAddressTest, ReadVerifyAndWriteOutsideTheGeometryEndWithIdnf) {
  const BadAddress& a = std::get<1>(GetParam());
  Address(0, a.Cylinder, a.Head, a.Sector, 1);
  Command(0x20);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
  // The address is set again before each command, because commands leave their own results in the
  // task file.
  Address(0, a.Cylinder, a.Head, a.Sector, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
  // A write takes the data first, then refuses the sector.
  Address(0, a.Cylinder, a.Head, a.Sector, 1);
  Command(0x30);
  EXPECT_EQ(Status(), kStatusData);
  WriteBytes(Pattern(1));
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
}

// Valid addresses are cylinders 0 to 319, heads 0 and 1, sectors 1 to 32. The first four cases
// break one limit each by a single step; the last puts the largest value into each field. With two
// modes this makes ten tests.
INSTANTIATE_TEST_SUITE_P(
    Emulation, EmuAddressTest,
    ::testing::Combine(::testing::Values(0, 1),
                       ::testing::Values(BadAddress{"SectorZero", 0, 0, 0},
                                         BadAddress{"SectorBeyondTrack", 0, 0, 33},
                                         BadAddress{"HeadBeyond", 0, 2, 1},
                                         BadAddress{"CylinderBeyond", 320, 0, 1},
                                         BadAddress{"FarAway", 65535, 15, 255})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == 0 ? "Ports" : "SocketServices") +
             std::get<1>(info.param).Name;
    });

TEST_P(EmuTransferTest, ReadRunningOffTheEndStopsAtTheFirstMissingSector) {
  Address(0, 319, 1, 32, 2);  // the last sector, then nothing
  Command(0x20);
  EXPECT_EQ(Status(), kStatusData);
  ReadBytes(512);
  // The valid sector is delivered in full; the error takes the place of the second data request.
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
  // The task file names the sector that failed: cylinder 320, head 0, sector 1.
  EXPECT_EQ(ReadRegister(4) | ReadRegister(5) << 8, 320);
  EXPECT_EQ(ReadRegister(3), 1);
}

TEST_P(EmuTransferTest, LbaAddressingReachesTheSameSectors) {
  const std::vector<uint8_t> data = Pattern(9);
  WriteSectorsAt(0, 0, 1, 1, data);  // LBA 32
  // E0h sets the LBA bit for drive 0. The low four bits, which are the top of the LBA in this
  // mode, stay 0, and registers 3, 4 and 5 take the rest from the low byte up.
  WriteRegister(6, 0xE0);
  WriteRegister(2, 1);
  WriteRegister(3, 32);
  WriteRegister(4, 0);
  WriteRegister(5, 0);
  Command(0x20);
  ASSERT_EQ(Status(), kStatusData);
  EXPECT_EQ(ReadBytes(512), data);
}

// Multiple mode is off after the start, and a READ MULTIPLE without a block size set by C6h is
// aborted.
TEST_P(EmuTransferTest, ReadMultipleAbortsWhileMultipleModeIsOff) {
  Address(0, 0, 0, 1, 4);
  Command(0xC4);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
}

TEST_P(EmuTransferTest, SetMultipleAcceptsPowersOfTwoUpToTheMaximum) {
  for (int count : {0, 1, 2, 4, 8, 16}) {
    // SET MULTIPLE MODE takes the block size from the sector count register; 0 turns the mode off.
    WriteRegister(2, static_cast<uint8_t>(count));
    Command(0xC6);
    EXPECT_EQ(Status(), kStatusReady) << count;
    // Word 59 holds the block size in its low byte, and bit 8 marks it as valid: 16 gives 0110h,
    // off gives 0.
    EXPECT_EQ(Identify(0)[59], count == 0 ? 0 : 0x0100 | count) << count;
  }
  // 3 and 6 are not powers of two, 32 and 64 exceed the maximum of 16, and 255 fails on both
  // counts. The size 16 accepted last must survive every refusal.
  for (int count : {3, 6, 32, 64, 255}) {
    WriteRegister(2, static_cast<uint8_t>(count));
    Command(0xC6);
    EXPECT_EQ(Status(), kStatusError) << count;
    EXPECT_EQ(Error(), 0x04) << count;
    EXPECT_EQ(Identify(0)[59], 0x0110) << "a refused count keeps the last one";
  }
}

TEST_P(EmuTransferTest, ReadMultipleDeliversBlocksAndAShortLastBlock) {
  const std::vector<uint8_t> data = Pattern(5, 5 * 512);
  WriteSectorsAt(0, 0, 0, 1, data);
  WriteRegister(2, 4);
  Command(0xC6);
  ASSERT_EQ(Status(), kStatusReady);
  Address(0, 0, 0, 1, 5);
  Command(0xC4);
  ASSERT_EQ(Status(), kStatusData);
  // One data request covers the whole block of four sectors, so 2048 bytes are read without a look
  // at the status in between.
  std::vector<uint8_t> first = ReadBytes(2048);
  EXPECT_EQ(first, std::vector<uint8_t>(data.begin(), data.begin() + 2048));
  ASSERT_EQ(Status(), kStatusData);
  // The host asks for a whole block; only one sector is left, the rest of
  // the reads find no data request and give zeros.
  std::vector<uint8_t> second = ReadBytes(2048);
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 512),
            std::vector<uint8_t>(data.begin() + 2048, data.end()));
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 512, second.end()),
            std::vector<uint8_t>(1536, 0));
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_P(EmuTransferTest, ResetTurnsMultipleModeOff) {
  WriteRegister(2, 8);
  Command(0xC6);
  ASSERT_EQ(Status(), kStatusReady);
  // The block size of 8 was accepted just before, so the abort below can only come from the reset.
  SoftResetPulse();
  Address(0, 0, 0, 1, 8);
  Command(0xC4);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
}

TEST_P(EmuTransferTest, VerifyChecksEverySectorWithoutData) {
  // 64 sectors are two whole tracks, from 0/0/1 to 0/1/32.
  Address(0, 0, 0, 1, 64);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(ReadRegister(2), 0);
  EXPECT_EQ(ReadRegister(3), 32);  // last sector: 0/1/32
  EXPECT_EQ(ReadRegister(6), 0xA1);
  // With no data request pending, a present drive gives zeros, not the FFh of an empty position.
  EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0, 0}));
}

TEST_P(EmuTransferTest, FormatTrackTakesOneSectorAndClearsTheWholeTrack) {
  // The track is filled with A5h first, so zeros read back later must come from the format.
  std::vector<uint8_t> filled(32 * 512, 0xA5);
  WriteSectorsAt(0, 5, 1, 1, filled);
  // Track 6/0 directly follows 5/1, so a format that ran too far would clear this sector.
  WriteSectorsAt(0, 6, 0, 1, Pattern(1));
  // The address names sector 7, yet the format covers the track from sector 1.
  Address(0, 5, 1, 7, 1);
  Command(0x50);
  ASSERT_EQ(Status(), kStatusData);
  WriteBytes(std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Status(), kStatusReady);  // no second data request
  EXPECT_EQ(ReadSectorsAt(0, 5, 1, 1, 32), std::vector<uint8_t>(32 * 512, 0));
  EXPECT_EQ(ReadSectorsAt(0, 6, 0, 1, 1), Pattern(1)) << "the next track is untouched";
}

// As with a write, the drive first takes the sector of data and only then reports the missing
// track.
TEST_P(EmuTransferTest, FormatOfATrackBeyondTheGeometryFailsWithIdnf) {
  Address(0, 320, 0, 1, 1);
  Command(0x50);
  ASSERT_EQ(Status(), kStatusData);
  WriteBytes(std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
}

TEST_P(EmuTransferTest, EraseFillsTheSectorsWithFFWithoutData) {
  WriteSectorsAt(0, 2, 0, 1, Pattern(2, 3 * 512));
  // Only the middle one of the three written sectors is erased; its neighbours are compared with
  // the pattern to show that they kept their data.
  Address(0, 2, 0, 2, 1);
  Command(0xC0);
  EXPECT_EQ(Status(), kStatusReady);
  const std::vector<uint8_t> after = ReadSectorsAt(0, 2, 0, 1, 3);
  const std::vector<uint8_t> before = Pattern(2, 3 * 512);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 512),
            std::vector<uint8_t>(before.begin(), before.begin() + 512));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512, after.begin() + 1024),
            std::vector<uint8_t>(512, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 1024, after.end()),
            std::vector<uint8_t>(before.begin() + 1024, before.end()));
}

TEST_P(EmuTransferTest, TranslateGivesAddressLbaAndWriteCountPerSector) {
  WriteSectorsAt(0, 1, 1, 5, Pattern(1));
  WriteSectorsAt(0, 1, 1, 5, Pattern(2));
  // This third write covers sectors 5 and 6, so their write counts end at 3 and 1.
  WriteSectorsAt(0, 1, 1, 5, Pattern(3, 2 * 512));
  Address(0, 1, 1, 5, 2);
  Command(0x87);
  ASSERT_EQ(Status(), kStatusData);
  const std::vector<uint8_t> first = ReadBytes(512);
  ASSERT_EQ(Status(), kStatusData);
  const std::vector<uint8_t> second = ReadBytes(512);
  EXPECT_EQ(Status(), kStatusReady);
  // Cylinder 1, head 1 is the fourth track, and sector 5 is the fifth on it since sectors count
  // from 1: 3 * 32 + 4 = 100.
  const uint32_t lba = (1 * 2 + 1) * 32 + 4;  // 100
  // The CompactFlash layout: LBA in bytes 4-6, write count in bytes 24-26.
  const std::vector<uint8_t> expectFirst = {0, 1, 1, 5, 0, 0, static_cast<uint8_t>(lba), 0};
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 8), expectFirst);
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 24, first.begin() + 28),
            (std::vector<uint8_t>{0, 0, 3, 0}));
  // The second record describes the next sector, 1/1/6, with its own LBA of 101 and its own count.
  EXPECT_EQ(second[3], 6);
  EXPECT_EQ(second[6], lba + 1);
  EXPECT_EQ(second[26], 1);
}

// LBA 100 fits into one byte and cannot show the byte order. Here cylinder 319 and LBA 319 * 64 +
// 32 + 31 = 20479 both need two bytes.
TEST_P(EmuTransferTest, TranslateRecordOfABigAddressIsMostSignificantByteFirst) {
  Address(0, 0x013F, 1, 32, 1);  // the last sector, LBA 20479 = 4FFFh
  Command(0x87);
  ASSERT_EQ(Status(), kStatusData);
  const std::vector<uint8_t> record = ReadBytes(512);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 8),
            (std::vector<uint8_t>{0x01, 0x3F, 0x01, 0x20, 0x00, 0x4F, 0xFF, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(Emulation, EmuTransferTest, ::testing::Values(0, 1), ModeName);

// 255 sectors per track, the most the geometry allows: sector 255 is
// followed by sector 1 of the next head, in the drive's own geometry and in
// a translation set by INITIALIZE DRIVE PARAMETERS.
class EmuFullTrackTest : public EmulatedDriveTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    EmulationConfig config;
    // The drive is placed where the mode looks for it: on the primary channel for ports, in socket
    // 1 for Socket Services. The small geometry is 4 cylinders, 2 heads and 255 sectors.
    config.Drives.push_back(
        EmulatedDrive(GetParam() == 0 ? "master" : "socket1", folder_.File("t.img"), 4, 2, 255));
    Start(config, GetParam());
  }
  // Compares the address left in the task file. Register 6 is masked to the head, because its
  // upper bits hold the drive and the mode.
  void ExpectAddress(int cylinder, int head, int sector) {
    EXPECT_EQ(ReadRegister(4) | ReadRegister(5) << 8, cylinder);
    EXPECT_EQ(ReadRegister(6) & 0x0F, head);
    EXPECT_EQ(ReadRegister(3), sector);
  }
};

TEST_P(EmuFullTrackTest, SectorsCrossTheTrackAndCylinderEnd) {
  struct Crossing {
    int Cylinder, Head, Sector, LastCylinder, LastHead;
  };
  // Three sectors from 0/0/254 end at 0/1/1, crossing to the next head after two. Three from
  // 0/1/255 end at 1/0/2, crossing to the next cylinder after one.
  for (const Crossing& c : {Crossing{0, 0, 254, 0, 1}, Crossing{0, 1, 255, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.Cylinder << "/" << c.Head << "/" << c.Sector);
    const std::vector<uint8_t> data = Pattern(static_cast<uint8_t>(c.Sector + c.Head), 3 * 512);
    WriteSectorsAt(0, c.Cylinder, c.Head, c.Sector, data);
    ExpectAddress(c.LastCylinder, c.LastHead, c.Sector == 254 ? 1 : 2);
    EXPECT_EQ(ReadSectorsAt(0, c.Cylinder, c.Head, c.Sector, 3), data);
    // Sector 1 of the new track, addressed directly, must hold the right slice of the data: the
    // third sector in the first case, the second in the other.
    EXPECT_EQ(ReadSectorsAt(0, c.LastCylinder, c.LastHead, 1, 1),
              std::vector<uint8_t>(data.end() - (c.Sector == 254 ? 512 : 1024),
                                   data.end() - (c.Sector == 254 ? 0 : 512)));
  }
}

TEST_P(EmuFullTrackTest, VerifyAndTranslateCrossTheTrackEnd) {
  Address(0, 0, 0, 255, 2);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
  // Two sectors from 0/0/255 end on 0/1/1, so the sector number wraps to 1 and not to 0.
  ExpectAddress(0, 1, 1);
  Address(0, 0, 0, 255, 2);
  Command(0x87);
  ASSERT_EQ(Status(), kStatusData);
  ReadBytes(512);
  ASSERT_EQ(Status(), kStatusData);
  const std::vector<uint8_t> record = ReadBytes(512);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(record[2], 1);
  EXPECT_EQ(record[3], 1);
  // Track 0/0 holds LBA 0 to 254, so 0/1/1 is LBA 255, which still fits into the lowest byte.
  EXPECT_EQ(record[6], 255) << "LBA 255";
}

TEST_P(EmuFullTrackTest, TranslationOf255SectorsCrossesTheTrackEndToo) {
  Select(0, 0);  // highest head 0: one head of 255 sectors
  WriteRegister(2, 255);
  // INITIALIZE DRIVE PARAMETERS takes the sectors per track from the count register and the
  // highest head from the drive/head register.
  Command(0x91);
  ASSERT_EQ(Status(), kStatusReady);
  Address(0, 0, 0, 255, 2);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
  // With a single head the sector after 0/0/255 is 1/0/1; the drive's own two heads would have
  // given 0/1/1.
  ExpectAddress(1, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(Emulation, EmuFullTrackTest, ::testing::Values(0, 1), ModeName);

}  // namespace
}  // namespace emutest
