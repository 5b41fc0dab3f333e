// Commands without sector data, resets and the translation change.
#include "drive/drive_state.h"
#include "support/emu_fixture.h"

namespace emutest {
namespace {

using EmuControlTest = BothModes;

// The new translation also comes to 320 cylinders, because 4 x 16 and 2 x 32 are both 64 sectors,
// so words 55 and 56 are the ones that show the change.
TEST_P(EmuControlTest, InitializeDriveParametersChangesTheTranslation) {
  // The command takes the highest head number from the drive/head register, not a count, and the
  // sectors per track from register 2.
  Select(0, 3);  // 4 heads
  WriteRegister(2, 16);
  Command(0x91);
  ASSERT_EQ(Status(), kStatusReady);
  const std::vector<uint16_t> w = Identify(0);
  EXPECT_EQ(w[54], 320);  // 20480 / (4 x 16)
  EXPECT_EQ(w[55], 4);
  EXPECT_EQ(w[56], 16);
  EXPECT_EQ(w[57], 20480);
  EXPECT_EQ(w[1], 320) << "the drive's own geometry stays";
  EXPECT_EQ(w[3], 2);
  EXPECT_EQ(w[6], 32);
  // CHS now follows 4 heads x 16 sectors: 0/3/16 is LBA 63, physically 0/1/32.
  WriteSectorsAt(0, 0, 3, 16, Pattern(7));
  // Sector 17 would be valid on the drive's own 32-sector tracks, so the IDNF error (0x10) shows
  // that addresses are checked against the new translation.
  Address(0, 0, 3, 17, 1);
  Command(0x20);
  EXPECT_EQ(Status(), kStatusError) << "sector 17 lies outside 16 sectors per track";
  EXPECT_EQ(Error(), 0x10);
  CardReset(true);  // the hardware reset returns to the drive's own geometry
  CardReset(false);
  // In the drive's own geometry 0/1/32 is 1 x 32 + 31 = LBA 63, the sector written above as 0/3/16
  // (3 x 16 + 15).
  EXPECT_EQ(ReadSectorsAt(0, 0, 1, 32, 1), Pattern(7));
}

// The cylinder count comes from dividing the capacity by heads x sectors, so zero sectors cannot
// be accepted and the command ends with ABRT (0x04).
TEST_P(EmuControlTest, InitializeDriveParametersWithZeroSectorsAborts) {
  Select(0, 1);
  WriteRegister(2, 0);
  Command(0x91);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
}

// Unlike the card reset in the first test, an SRST pulse leaves the 1 x 64 translation in place,
// which word 56 shows.
TEST_P(EmuControlTest, SoftResetKeepsTheTranslation) {
  Select(0, 0);
  WriteRegister(2, 64);
  Command(0x91);
  ASSERT_EQ(Status(), kStatusReady);
  SoftResetPulse();
  EXPECT_EQ(Identify(0)[56], 64);
}

TEST_P(EmuControlTest, DiagnosticsReportsCodeOneWithoutError) {
  Select(0);
  Command(0x90);
  EXPECT_EQ(Status(), kStatusReady);
  // After diagnostics the error register holds a result code rather than error bits: 0x01 means
  // passed, and the ERR bit in the status stays clear.
  EXPECT_EQ(Error(), 0x01);
}

TEST_P(EmuControlTest, RequestExtendedErrorNamesTheLastFailure) {
  struct Case {
    uint8_t Setup;  // command run before, with the address below
    int Sector;
    uint8_t Code;
  };
  // A good read leaves code 0x00, sector 0 is an invalid address because CHS sectors count from 1
  // (0x21), and opcode 0x00 is an unknown command (0x20).
  for (const Case& c : {Case{0x20, 1, 0x00}, Case{0x20, 0, 0x21}, Case{0x00, 1, 0x20}}) {
    Address(0, 0, 0, c.Sector, 1);
    Command(c.Setup);
    // Only the good read has a data phase; its 512 bytes are drained so that no transfer is
    // pending when the next command is issued.
    if (Status() == kStatusData) ReadBytes(512);
    Command(0x03);
    // The request itself succeeds, so the status is ready while the error register carries the
    // code of the earlier command.
    EXPECT_EQ(Status(), kStatusReady);
    EXPECT_EQ(Error(), c.Code) << std::hex << int(c.Setup) << " sector " << c.Sector;
  }
}

TEST_P(EmuControlTest, WearLevelIsBusyForAFewStatusReadsThenReady) {
  Select(0, 8);
  Command(0xF5);
  // Each status read uses up one busy answer: four reads see bit 7 set and the fifth ends the
  // loop.
  int busy = 0;
  while (Status() & 0x80) ++busy;
  EXPECT_EQ(busy, 4);
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_P(EmuControlTest, UnknownCommandsAbort) {
  for (int code : {0x00, 0x10, 0x70, 0xC5, 0xEF, 0xFF}) {
    Select(0);
    Command(static_cast<uint8_t>(code));
    EXPECT_EQ(Status(), kStatusError) << code;
    EXPECT_EQ(Error(), 0x04) << code;
  }
}

TEST_P(EmuControlTest, LockWithTheKeyRefusesWritesUntilUnlocked) {
  const uint8_t key[5] = {0x55, 0xAA, 0x5A, 0xA5, 0x00};
  // The key travels in registers 1 to 5, one byte each, and must be there before command 0x89 is
  // issued.
  for (int i = 0; i < 5; ++i) WriteRegister(static_cast<uint16_t>(1 + i), key[i]);
  Select(0);
  Command(0x89);
  EXPECT_EQ(Status(), kStatusReady);
  // Setting the address overwrites key registers, so the refusal below depends on the lock the
  // drive has remembered, not on what the registers hold now.
  Address(0, 0, 0, 1, 1);
  Command(0x30);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
  Address(0, 0, 0, 1, 1);
  // Erase changes data as well, so the lock refuses it like a write.
  Command(0xC0);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 1, 1).size(), 512u) << "reads still work";
  for (int i = 1; i <= 5; ++i) WriteRegister(static_cast<uint16_t>(i), 0);
  Select(0);
  Command(0x89);
  EXPECT_EQ(Status(), kStatusReady);
  WriteSectorsAt(0, 0, 0, 1, Pattern(4));
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 1, 1), Pattern(4));
}

TEST_P(EmuControlTest, LockWithAnotherPatternAborts) {
  for (int i = 1; i <= 5; ++i) WriteRegister(static_cast<uint16_t>(i), static_cast<uint8_t>(i));
  Select(0);
  Command(0x89);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
}

// A drive given its own lock-key: the tool's default pattern no longer locks
// it, its own key does.
class EmuLockKeyTest : public EmulatedDriveTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  static constexpr uint8_t kKey[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  void SetUp() override {
    EmulationConfig config;
    EmulatedDriveConfig drive =
        EmulatedDrive(GetParam() == 0 ? "master" : "socket1", folder_.File("k.img"), 20, 2, 8);
    // The key has to be set before push_back, which stores a copy of the drive settings.
    std::copy(kKey, kKey + 5, drive.LockKey.begin());
    config.Drives.push_back(drive);
    Start(config, GetParam());
  }
  static void Lock(const uint8_t (&pattern)[5]) {
    for (int i = 0; i < 5; ++i) WriteRegister(static_cast<uint16_t>(1 + i), pattern[i]);
    Select(0);
    Command(0x89);
  }
  // True when a one-sector write is refused with ABRT.
  static bool WriteRefused() {
    // An accepted write is carried through its data phase, so the drive is left idle and LBA 0
    // holds Pattern(9), which the unlock test reads back.
    Address(0, 0, 0, 1, 1);
    Command(0x30);
    if (Status() == kStatusData) {
      WriteBytes(Pattern(9));
      EXPECT_EQ(Status(), kStatusReady);
      return false;
    }
    EXPECT_EQ(Status(), kStatusError);
    EXPECT_EQ(Error(), 0x04);
    return true;
  }
};

TEST_P(EmuLockKeyTest, TheDefaultPatternAbortsAndLeavesTheDriveUnlocked) {
  Lock({0x55, 0xAA, 0x5A, 0xA5, 0x00});
  // The result of the lock command is checked first, because WriteRefused issues a command of its
  // own and replaces both registers.
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
  EXPECT_FALSE(WriteRefused());
}

TEST_P(EmuLockKeyTest, ItsOwnKeyLocksAndFiveZerosUnlock) {
  Lock(kKey);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(Error(), 0x00);
  EXPECT_TRUE(WriteRefused());
  Lock({0, 0, 0, 0, 0});
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_FALSE(WriteRefused());
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 1, 1), Pattern(9));
}

// The parameter does two jobs in SetUp: it picks the drive's position, master or socket1, and it
// is the mode passed to Start.
INSTANTIATE_TEST_SUITE_P(Modes, EmuLockKeyTest, ::testing::Values(uint8_t{0}, uint8_t{1}),
                         ModeName);

TEST_P(EmuControlTest, SetPorOptionNeedsTheKeyAndAKnownMode) {
  struct Case {
    uint8_t Key, Mode;
    bool Accepted;
  };
  // The two refused cases each have one wrong value, the key in the first and the mode in the
  // second. Slave mode 0x38 waits for a reset, so the later cases still reach the same drive.
  for (const Case& c : {Case{0x74, 0x78, true}, Case{0x74, 0xB8, true}, Case{0x74, 0x38, true},
                        Case{0x00, 0x78, false}, Case{0x74, 0x00, false}}) {
    WriteRegister(4, c.Key);
    WriteRegister(3, c.Mode);
    Command(0xF7);
    EXPECT_EQ(Status(), c.Accepted ? kStatusReady : kStatusError) << int(c.Mode);
    EXPECT_EQ(Error(), c.Accepted ? 0 : 0x04);
  }
}

TEST_P(EmuControlTest, SlaveModeOfSetPorOptionTakesEffectAtTheNextReset) {
  WriteRegister(4, 0x74);
  WriteRegister(3, 0x38);
  Command(0xF7);
  ASSERT_EQ(Status(), kStatusReady);
  Select(0);
  EXPECT_EQ(Status(), kStatusReady) << "still drive 0 until reset";
  SoftResetPulse();
  Select(0);
  EXPECT_EQ(Status(), 0x00) << "drive 0 is now an empty position";
  Select(1);
  EXPECT_EQ(Status(), kStatusReady);
  // The 320 cylinders show that the card itself now answers as drive 1.
  EXPECT_EQ(Identify(1)[1], 320);
}

TEST_P(EmuControlTest, SrstHoldsTheDriveBusyAndLeavesTheResetSignature) {
  // Cylinder 7, sector 9 and count 3 all differ from the reset signature, so the values checked
  // below can only come from the reset.
  Address(0, 7, 1, 9, 3);
  Command(0x20);  // a read left pending
  // Bit 2 of the control register is SRST: 0x0C asserts it and holds the drive busy, 0x08 releases
  // it.
  WriteRegister(Drive.ControlRegister, 0x0C);
  EXPECT_EQ(Status(), 0x80);
  WriteRegister(Drive.ControlRegister, 0x08);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(Error(), 0x01);
  EXPECT_EQ(ReadRegister(2), 1);
  EXPECT_EQ(ReadRegister(3), 1);
  EXPECT_EQ(ReadRegister(4), 0);
  EXPECT_EQ(ReadRegister(5), 0);
  EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0, 0})) << "the pending read is gone";
}

TEST_P(EmuControlTest, CardResetThroughTheConfigurationOptionRegister) {
  // Multiple mode is switched on first, otherwise the zero in word 59 at the end would prove
  // nothing.
  WriteRegister(2, 4);
  Command(0xC6);
  CardReset(true);
  EXPECT_EQ(Status(), 0x80) << "held in reset";
  uint16_t cor = 0;
  SsReadPort(0, 1, kSsAttributeAccess, 0x200, cor);
  // While the card is held, the option register reads back with its reset bit, 0x80, set.
  EXPECT_EQ(cor, 0x80);
  CardReset(false);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(Error(), 0x01);
  EXPECT_EQ(Identify(0)[59], 0) << "multiple mode is off after reset";
}

TEST_P(EmuControlTest, TheToolsResetSequenceEndsReady) {
  // Both reset paths together, as the reset command runs them.
  CardReset(true);
  WriteRegister(Drive.ControlRegister, 0x0C);
  WriteRegister(Drive.ControlRegister, 0x08);
  // The SRST pulse is over, but the card reset is still held, so the drive stays busy until
  // CardReset(false).
  EXPECT_EQ(Status(), 0x80);
  CardReset(false);
  EXPECT_EQ(Status(), kStatusReady);
}

INSTANTIATE_TEST_SUITE_P(Emulation, EmuControlTest, ::testing::Values(0, 1), ModeName);

}  // namespace
}  // namespace emutest
