// How the drive's commands reach the image file: a verify reads what it
// verifies, and a file that fails at the system call shows as a failing
// sector or command; a write reaches the file in one piece before the drive
// reports it done.
#include <cerrno>
#include <utility>
#include <vector>

#include "access/port_bus.h"
#include "drive/drive_state.h"
#include "emu/disk_image.h"
#include "support/emu_fixture.h"

namespace emutest {
namespace {

// The file layer: every call is recorded; calls touching the bad byte
// range fail with EIO, as a disk with a damaged spot would.
struct FileLayer {
  off_t badFirst = -1, badEnd = -1;  // [first, end)
  bool writesFail = false;
  std::vector<std::pair<off_t, size_t>> reads, writes;
  bool Bad(off_t offset, size_t bytes) const {
    return offset < badEnd && offset + static_cast<off_t>(bytes) > badFirst;
  }
};
FileLayer layer;

ssize_t FaultyRead(int fd, void* data, size_t bytes, off_t offset) {
  layer.reads.emplace_back(offset, bytes);
  if (layer.Bad(offset, bytes)) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, data, bytes, offset);
}

ssize_t FaultyWrite(int fd, const void* data, size_t bytes, off_t offset) {
  layer.writes.emplace_back(offset, bytes);
  if (layer.writesFail) {
    errno = EIO;
    return -1;
  }
  return ::pwrite(fd, data, bytes, offset);
}

constexpr uint8_t kStatusWriteFault = 0x71;  // ready, write fault, error

class ImageIoTest : public EmulatedDriveTest {
 protected:
  void SetUp() override {
    layer = FileLayer{};
    SetImageCallsForTesting(FaultyRead, FaultyWrite);
    StartDefault(0);  // 320/2/32
  }
  void TearDown() override {
    EmulatedDriveTest::TearDown();
    SetImageCallsForTesting(nullptr, nullptr);
  }
  static void Unreadable(uint32_t lba) {
    layer.badFirst = static_cast<off_t>(lba) * 512;
    layer.badEnd = layer.badFirst + 512;
  }
  // The default card's address of an LBA.
  static void AddressOf(uint32_t lba, int count) {
    Address(0, static_cast<int>(lba / 64), static_cast<int>(lba / 32 % 2),
            static_cast<int>(lba % 32 + 1), count);
  }
  static uint32_t TaskFileLba() {
    const uint32_t cylinder = static_cast<uint32_t>(ReadRegister(5) << 8 | ReadRegister(4));
    return (cylinder * 2 + (ReadRegister(6) & 0x0F)) * 32 + ReadRegister(3) - 1;
  }
};

// The surface test's walk: one verify per sector.
TEST_F(ImageIoTest, SectorTheImageCannotGiveFailsItsVerifyAndOnlyIt) {
  Unreadable(70);
  for (uint32_t lba = 0; lba < 600; ++lba) {
    AddressOf(lba, 1);
    Command(0x40);
    if (lba == 70) {
      EXPECT_EQ(Status(), kStatusError);
      EXPECT_EQ(Error(), 0x40) << "uncorrectable";
      EXPECT_EQ(TaskFileLba(), 70u);
    } else {
      ASSERT_EQ(Status(), kStatusReady) << "LBA " << lba;
    }
  }
}

TEST_F(ImageIoTest, WalkOfVerifiesReadsTheImageInPieces) {
  for (uint32_t lba = 0; lba < 1024; ++lba) {
    AddressOf(lba, 1);
    Command(0x40);
    ASSERT_EQ(Status(), kStatusReady) << "LBA " << lba;
  }
  EXPECT_EQ(layer.reads.size(), 16u);
  for (const auto& [offset, bytes] : layer.reads) EXPECT_EQ(bytes, 64u * 512) << offset;
}

TEST_F(ImageIoTest, MultiSectorVerifyStopsAtTheUnreadableSector) {
  Unreadable(70);
  AddressOf(64, 16);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x40);
  EXPECT_EQ(TaskFileLba(), 70u);
  EXPECT_EQ(ReadRegister(2), 10) << "sectors left, the failing one included";
}

TEST_F(ImageIoTest, SectorVerifiedAgainIsReadAgain) {
  AddressOf(10, 1);
  Command(0x40);
  ASSERT_EQ(Status(), kStatusReady);
  Unreadable(10);
  AddressOf(10, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x40);
}

TEST_F(ImageIoTest, WriteReachesTheFileInOnePieceBeforeItShowsDone) {
  const std::vector<uint8_t> data = Pattern(3, 8 * 512);
  AddressOf(100, 8);
  Command(0x30);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(Status(), kStatusData) << "sector " << i;
    EXPECT_TRUE(layer.writes.empty()) << "written before the command ended";
    WriteDataWords(512, std::span<const uint8_t>(data).subspan(static_cast<size_t>(i) * 512, 512));
  }
  EXPECT_EQ(layer.writes, (std::vector<std::pair<off_t, size_t>>{{100 * 512, 8 * 512}}));
  EXPECT_EQ(Status(), kStatusReady);
  AddressOf(100, 8);
  Command(0x20);
  EXPECT_EQ(ReadBytes(8 * 512), data);
}

TEST_F(ImageIoTest, WriteTheFileRefusesFailsWithWriteFault) {
  layer.writesFail = true;
  AddressOf(100, 2);
  Command(0x30);
  WriteBytes(Pattern(4, 1024));
  EXPECT_EQ(Status(), kStatusWriteFault);
  EXPECT_EQ(Error(), 0x04);
}

// Sectors accepted before a failing sector, a new command or a reset are
// written, in one piece, before anything else happens.
TEST_F(ImageIoTest, AcceptedSectorsOfAnEndedWriteAreWritten) {
  struct Case {
    const char* name;
    uint32_t first;
    void (*end)();
  };
  // The last two sectors of the card, then one beyond its end.
  constexpr uint32_t kNearTheEnd = 20478;
  for (const Case& c : {Case{"new command", 100, [] { Command(0xEC); }},
                        Case{"soft reset", 100,
                             [] {
                               WriteRegister(Drive.ControlRegister, 0x0C);
                               WriteRegister(Drive.ControlRegister, 0x08);
                             }},
                        Case{"failing sector", kNearTheEnd, nullptr}}) {
    StartDefault(0);
    layer = FileLayer{};
    const std::vector<uint8_t> data = Pattern(9, 3 * 512);
    AddressOf(c.first, 3);
    Command(0x30);
    // The third sector's address is checked when its data has come.
    WriteDataWords(c.end != nullptr ? 1024 : 1536, data);
    if (c.end != nullptr) {
      EXPECT_EQ(Status(), kStatusData) << c.name;
      c.end();
    } else {
      EXPECT_EQ(Status(), kStatusError) << c.name;
      EXPECT_EQ(Error(), 0x10) << c.name;
    }
    EXPECT_EQ(layer.writes, (std::vector<std::pair<off_t, size_t>>{{c.first * 512, 2 * 512}}))
        << c.name;
    AddressOf(c.first, 2);
    Command(0x20);
    EXPECT_EQ(ReadBytes(1024), std::vector<uint8_t>(data.begin(), data.begin() + 1024)) << c.name;
  }
}

// String I/O at the data port moves what as many word cycles would: across
// the data requests of a command, then zeros once none is pending.
TEST_F(ImageIoTest, StringIoRunsAcrossDataRequestsLikeWordCycles) {
  const std::vector<uint8_t> data = Pattern(21, 3 * 512);
  PortBus& bus = emulation_->Bus();
  AddressOf(200, 3);
  Command(0x30);
  std::vector<uint8_t> longer = data;
  longer.resize(data.size() + 8, 0xEE);  // four words beyond the command
  bus.OutWords(0x1F0, longer.data(), longer.size() / 2);
  EXPECT_EQ(Status(), kStatusReady);
  AddressOf(200, 3);
  Command(0x20);
  std::vector<uint8_t> read(data.size() + 8, 0xAA);
  bus.InWords(0x1F0, read.data(), read.size() / 2);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 3 * 512), data);
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + 3 * 512, read.end()), std::vector<uint8_t>(8, 0));
  // The absent slave: the bus floats.
  Select(1);
  std::vector<uint8_t> floating(4, 0);
  bus.InWords(0x1F0, floating.data(), 2);
  EXPECT_EQ(floating, std::vector<uint8_t>(4, 0xFF));
}

}  // namespace
}  // namespace emutest
