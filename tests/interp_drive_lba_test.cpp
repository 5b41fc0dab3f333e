// The lba selection and the transfers under lba 1, on cards beyond the
// geometry's reach (sparse images).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drive/control.h"
#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "interp/words.h"
#include "support/drivecmds_fixture.h"

namespace {

constexpr uint64_t k200GiB = 419430400;  // sectors

class LbaCommandTest : public DriveCommandTest {
 protected:
  void TearDown() override {
    SetPortBus(nullptr);
    emulation_.reset();
    DriveCommandTest::TearDown();
  }
  // A sparse card of that many sectors, identified as the tool does at
  // start-up, so that its 48-bit set is known.
  void StartCard(uint64_t sectors, const char* lba48 = nullptr) {
    image_ = Path("card.img");
    ASSERT_TRUE(MakeSparseImage(image_, sectors));
    std::string text = "master=" + image_;
    if (lba48 != nullptr) text += std::string(",lba48=") + lba48;
    EmulationConfig config;
    EmulatedDriveConfig drive;
    std::string error;
    ASSERT_TRUE(ParseDriveOption(text, drive, error)) << error;
    config.Drives.push_back(drive);
    emulation_ = CreateEmulation(config, error);
    ASSERT_TRUE(emulation_) << error;
    SetPortBus(&emulation_->Bus());
    ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), 0);
  }
  std::vector<uint8_t> ImageBytes(uint64_t lba, size_t bytes) {
    emulation_->Flush();
    return ::ImageBytes(image_, lba, bytes);
  }
  static std::vector<uint8_t> Pattern(uint8_t seed, size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return data;
  }
  std::string image_;
  std::unique_ptr<Emulation> emulation_;
};

TEST_F(LbaCommandTest, LbaShowsAndChoosesTheAddressing) {
  Run("lba");
  Run("lba 1");
  Run("lba");
  Run("lba 2");
  EXPECT_EQ(Interp.CommandStatus, StatusInvalidParameter);
  Run("lba");
  Run("lba 0");
  Run("lba");
  EXPECT_EQ(console_.Output(),
            "Current addressing is CHS\nCurrent addressing is LBA\n Invalid Parameter to command "
            "\nCurrent addressing is LBA\nCurrent addressing is CHS\n");
}

// Sectors beyond 8.4 GB (28-bit) and beyond 128 GiB (48-bit) are written
// from a file, land at their offsets in the image and read back into one.
TEST_F(LbaCommandTest, ReadAndWriteReachEverySectorByLba) {
  StartCard(k200GiB);
  Run("lba 1");
  for (const uint64_t lba : {uint64_t{30000000}, uint64_t{268435454}, k200GiB - 2}) {
    SCOPED_TRACE(lba);
    console_.ClearOutput();
    const std::vector<uint8_t> data = Pattern(static_cast<uint8_t>(lba), 2 * 512);
    WriteFile(Path("in.bin"), data);
    Run("write " + std::to_string(lba) + " 2 " + Path("in.bin"));
    EXPECT_EQ(Drive.LastResult, 0);
    EXPECT_EQ(console_.Output(), "Writing LBA " + std::to_string(lba) + "{EOL}\r\n");
    EXPECT_EQ(ImageBytes(lba, data.size()), data);
    EXPECT_EQ(Drive.Lba, lba + 2);
    Interp.CommandLine = "x @lba";
    EXPECT_EQ(Word(1), std::to_string(lba + 2));
    Run("read " + std::to_string(lba) + " 2 " + Path("out.bin"));
    EXPECT_EQ(Drive.LastResult, 0);
    EXPECT_EQ(ReadFile(Path("out.bin")), data);
    Run("verify " + std::to_string(lba) + " 2");
    EXPECT_EQ(Drive.LastResult, 0);
  }
  // The sector after the last is not there.
  Run("verify " + std::to_string(k200GiB) + " 1");
  EXPECT_EQ(Drive.LastResult, 0x10);
}

TEST_F(LbaCommandTest, HexadecimalLbaAndTheVariablesScreen) {
  StartCard(k200GiB);
  Run("lba 1");
  Run("verify $10000000 1");
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(Drive.Lba, 0x10000001u);
  console_.ClearOutput();
  Run("vars");
  EXPECT_NE(console_.Output().find(
                "Addressing     : LBA, 48-bit from LBA 268435455\nLBA            : 268435457\n"),
            std::string::npos)
      << console_.Output();
}

// A card without the 48-bit set is addressed by 28-bit LBA alone.
TEST_F(LbaCommandTest, VariablesScreenOfACardWithoutThe48BitSet) {
  StartCard(k200GiB, "no");
  Run("lba 1");
  console_.ClearOutput();
  Run("vars");
  EXPECT_NE(console_.Output().find("Addressing     : LBA\nLBA            : 0\n"), std::string::npos)
      << console_.Output();
}

struct RefusalCase {
  const char* Line;
  const char* Says;
};

// Refused with the reason before anything is sent.
TEST_F(LbaCommandTest, TransfersTheCardCannotTakeAreRefusedWithTheReason) {
  StartCard(k200GiB, "no");
  Run("lba 1");
  for (const RefusalCase& c : {
           RefusalCase{"read 268435455 1", "need the 48-bit feature set"},
           RefusalCase{"verify 268435454 2", "need the 48-bit feature set"},
           RefusalCase{"write 300000000 1", "need the 48-bit feature set"},
           RefusalCase{"tr 268435455", "has no 48-bit form"},
           RefusalCase{"erase 268435455", "has no 48-bit form"},
           RefusalCase{"read 12x 1", "LBA \"12x\" is not a number from 0 to 281474976710655"},
           RefusalCase{"read $1000000000000 1", "is not a number"},
           RefusalCase{"verify 281474976710656 1", "is not a number"},
       }) {
    SCOPED_TRACE(c.Line);
    console_.ClearOutput();
    Run(c.Line);
    EXPECT_NE(console_.Output().find(c.Says), std::string::npos) << console_.Output();
    EXPECT_EQ(Interp.CommandStatus, StatusInvalidParameter);
  }
  // Below the 28-bit end the card without the 48-bit set works.
  Run("verify 268435453 2");
  EXPECT_EQ(Drive.LastResult, 0);
}

// dtf adds the 28-bit LBA the registers hold under lba 1, and only there.
TEST_F(LbaCommandTest, TaskFileShowsTheLbaOfTheRegisters) {
  StartCard(k200GiB);
  Run("dtf");
  EXPECT_EQ(console_.Output().find("LBA "), std::string::npos);
  Run("lba 1");
  Run("read 54321987 1");
  console_.ClearOutput();
  Run("dtf");
  EXPECT_NE(console_.Output().find("Drv/Head   : 11100011\nLBA        : 54321987\n"),
            std::string::npos)
      << console_.Output();
}

// With the 48-bit set dtf shows the high halves (read with HOB set in
// device control) and the 48-bit LBA and count they make; HOB is cleared
// again, so the next reads show the low halves.
TEST_F(LbaCommandTest, TaskFileShowsTheHighHalvesOfA48BitCommand) {
  StartCard(k200GiB);
  Run("lba 1");
  // 419430399 = 18FFFFFFh, beyond the 28-bit reach: READ SECTORS EXT.
  Run("verify 419430398 2");
  ASSERT_EQ(Drive.LastResult, 0);
  console_.ClearOutput();
  Run("dtf");
  const std::string shown = console_.Output();
  EXPECT_NE(shown.find("HOB Count  : 00\nHOB Sector : 18\nHOB Cyl    : 0000\n"), std::string::npos)
      << shown;
  // The count registers end at 0 in both halves: 65,536.
  EXPECT_NE(shown.find("LBA48      : 419430399\nCount48    : 65536\nStatus     : "),
            std::string::npos)
      << shown;
  EXPECT_EQ(ReadRegister(RegSectorNumber), 0xFF);
  EXPECT_EQ(ReadRegister(Drive.ControlRegister) & 0x80, 0);
}

// The count register written twice: the first value is the high half.
TEST_F(LbaCommandTest, TaskFileShowsTheSixteenBitCount) {
  StartCard(k200GiB);
  Run("lba 1");
  // The high halves are shown after a 48-bit command.
  Run("verify 268435456 1");
  WriteRegister(RegSectorCount, 0x12);
  WriteRegister(RegSectorCount, 0x34);
  console_.ClearOutput();
  Run("dtf");
  EXPECT_NE(console_.Output().find("Count      : 34\n"), std::string::npos) << console_.Output();
  EXPECT_NE(console_.Output().find("HOB Count  : 12\n"), std::string::npos) << console_.Output();
  EXPECT_NE(console_.Output().find("Count48    : 4660\n"), std::string::npos) << console_.Output();
}

// A 28-bit command leaves the previous contents of an earlier one: no high
// halves are shown for it.
TEST_F(LbaCommandTest, TaskFileAfterA28BitCommandHasNoHighHalves) {
  StartCard(k200GiB);
  Run("lba 1");
  Run("verify 268435456 1");
  Run("verify 1000 1");
  console_.ClearOutput();
  Run("dtf");
  EXPECT_NE(console_.Output().find("LBA        : 1000\n"), std::string::npos) << console_.Output();
  EXPECT_EQ(console_.Output().find("HOB"), std::string::npos) << console_.Output();
}

// Without the 48-bit set there are no high halves to show.
TEST_F(LbaCommandTest, TaskFileOfACardWithoutThe48BitSetHasNoHighHalves) {
  StartCard(k200GiB, "no");
  Run("lba 1");
  Run("verify 1000 1");
  console_.ClearOutput();
  Run("dtf");
  EXPECT_NE(console_.Output().find("LBA        : 1000\n"), std::string::npos) << console_.Output();
  EXPECT_EQ(console_.Output().find("HOB"), std::string::npos) << console_.Output();
}

TEST_F(LbaCommandTest, HelpPageOfLba) {
  Run("help lba");
  EXPECT_NE(console_.Output().find("Usage  : 'lba [ 0 | 1 ] '"), std::string::npos);
  EXPECT_NE(console_.Output().find("@lba gives the current LBA"), std::string::npos);
}

}  // namespace
