// What the drive said: ReadTaskFile's reads on the recording bus, and the
// output registers IssueNonData and TransferPio give back from the emulated
// card, in 28-bit and 48-bit addressing, so a command that answers in the
// registers needs no operation of its own.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/task_file_read.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "standard/ata_codes.h"
#include "standard/task_file.h"
#include "support/ata_fixture.h"
#include "support/emu_fixture.h"

namespace {

using Log = std::vector<std::string>;

class TaskFileReadTest : public AtaTest {
 protected:
  void SetUp() override {
    AtaTest::SetUp();
    for (auto [reg, value] : {std::pair{RegError, 0x04},
                              {RegSectorCount, 0x0A},
                              {RegSectorNumber, 0xFE},
                              {RegCylinderLow, 0x34},
                              {RegCylinderHigh, 0x12},
                              {RegDriveHead, 0xE3},
                              {RegStatus, 0x51}})
      bus.Set(Port(reg), static_cast<uint8_t>(value));
  }
};

TEST_F(TaskFileReadTest, ReadsEachOutputRegisterOnceAndWritesNothing) {
  const AtaTaskRegisters r = ReadTaskFile(false);
  EXPECT_EQ(bus.Log(), (Log{"inb 1F1=04", "inb 1F2=0A", "inb 1F3=FE", "inb 1F5=12", "inb 1F4=34",
                            "inb 1F6=E3", "inb 1F7=51"}));
  EXPECT_EQ(r.Features, 0x04);
  EXPECT_EQ(r.Count, 0x0A);
  EXPECT_EQ(r.Sector, 0xFE);
  EXPECT_EQ(r.CylinderLow, 0x34);
  EXPECT_EQ(r.CylinderHigh, 0x12);
  EXPECT_EQ(r.Device, 0xE3);
  EXPECT_EQ(r.Command, 0x51);
  EXPECT_EQ(Lba28Of(r), 0x31234FEu);
}

// The high halves: HOB set in device control for their four reads only.
TEST_F(TaskFileReadTest, HighHalvesAreReadWithHobSetAndClearedAgain) {
  ReadTaskFile(true);
  EXPECT_EQ(bus.Log(), (Log{"inb 1F1=04", "inb 1F2=0A", "inb 1F3=FE", "inb 1F5=12", "inb 1F4=34",
                            "inb 1F6=E3", "outb 3F6=88", "inb 1F2=0A", "inb 1F3=FE", "inb 1F4=34",
                            "inb 1F5=12", "outb 3F6=08", "inb 1F7=51"}));
}

// ---- On the emulated card ------------------------------------------------

// A 200 GiB sparse card with an uncorrectable sector below and one beyond
// the 28-bit reach.
constexpr uint64_t kSectors = 419430400;
constexpr uint64_t kLowBad = 1000;
constexpr uint64_t kHighBad = 0x10000000 + 12345;

class TaskFileOutputTest : public emutest::EmulatedDriveTest {
 protected:
  void SetUp() override {
    const std::string image = folder_.File("card.img");
    const int fd = open(image.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSectors * 512)), 0);
    close(fd);
    folder_.Write("faults.txt",
                  "unc " + std::to_string(kLowBad) + " " + std::to_string(kHighBad) + "\n");
    EmulationConfig config;
    config.Drives.push_back(emutest::EmulatedDrive("master", image));
    config.Drives.back().FaultsPath = folder_.File("faults.txt");
    Start(config, 0);
    ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
    Drive.LbaMode = 1;
  }
  static std::span<uint8_t> Area() {
    return {Drive.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
  }
};

struct VerifyCase {
  const char* name;
  uint8_t code;
  uint64_t first;    // the first sector of 8
  uint64_t stopsAt;  // where the drive says it stopped: the bad or the last sector
  bool failed;
};

// READ VERIFY answers in the registers: where it stopped. By IssueNonData
// alone, the 48-bit form with its register pairs.
TEST_F(TaskFileOutputTest, NonDataCommandGivesBackWhereItStopped) {
  for (const VerifyCase& c : {
           VerifyCase{"28-bit, a bad sector", kReadVerify, kLowBad - 3, kLowBad, true},
           VerifyCase{"28-bit, all good", kReadVerify, 5000, 5007, false},
           VerifyCase{"48-bit, a bad sector", kReadVerifyExt, kHighBad - 5, kHighBad, true},
           VerifyCase{"48-bit, all good", kReadVerifyExt, 0x18000000, 0x18000007, false},
       }) {
    const bool extended = c.code == kReadVerifyExt;
    std::vector<RegisterWrite> writes;
    if (extended) {
      writes = {{RegDriveHead, 0xE0},
                {RegSectorCount, 0},
                {RegSectorNumber, static_cast<uint8_t>(c.first >> 24)},
                {RegCylinderLow, static_cast<uint8_t>(c.first >> 32)},
                {RegCylinderHigh, static_cast<uint8_t>(c.first >> 40)}};
    } else {
      writes = {{RegDriveHead, static_cast<uint8_t>(0xE0 | (c.first >> 24))}};
    }
    writes.insert(writes.end(), {{RegSectorCount, 8},
                                 {RegSectorNumber, static_cast<uint8_t>(c.first)},
                                 {RegCylinderLow, static_cast<uint8_t>(c.first >> 8)},
                                 {RegCylinderHigh, static_cast<uint8_t>(c.first >> 16)}});
    AtaTaskRegisters out;
    const uint16_t result = IssueNonData(c.code, writes, 10000, &out);
    // ERR keeps the idle wait from ending: a failed command runs it out.
    EXPECT_EQ(result, c.failed ? ResultTimeout : ResultOk) << c.name;
    EXPECT_EQ((out.Command & StatusERR) != 0, c.failed) << c.name;
    EXPECT_EQ((out.Features & ErrorUNC) != 0, c.failed) << c.name;
    const uint64_t at = extended ? Lba48Of(out) : Lba28Of(out);
    EXPECT_EQ(at, c.stopsAt) << c.name;
    EXPECT_EQ(ReadRegister(Drive.ControlRegister) & kControlHob, 0) << c.name;
  }
}

// A data command gives back the registers too: the sector a read stopped at,
// by its 48-bit form beyond the 28-bit reach.
TEST_F(TaskFileOutputTest, DataCommandGivesBackWhereItStopped) {
  for (uint64_t bad : {kLowBad, kHighBad}) {
    Drive.Lba = bad - 2;
    AtaTaskRegisters out;
    const uint16_t result = TransferPio(0, kReadSectors, Area(), 4, &out);
    EXPECT_NE(result, ResultOk) << bad;
    EXPECT_NE(out.Command & StatusERR, 0) << bad;
    EXPECT_EQ(bad > kLba28Limit ? Lba48Of(out) : Lba28Of(out), bad);
  }
}

// Refused before anything was sent: the registers given are left alone.
TEST_F(TaskFileOutputTest, NothingSentLeavesTheOutputAlone) {
  AtaTaskRegisters out;
  out.Count = 0x5A;
  EXPECT_EQ(IssueNonData(kReadSectors, {}, 10000, &out), ResultRefused);
  Drive.MultipleCount = 0;
  EXPECT_EQ(TransferPio(0, kReadMultiple, Area(), 2, &out), ResultRefused);
  EXPECT_EQ(out.Count, 0x5A);
}

}  // namespace
