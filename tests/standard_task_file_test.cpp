// The one rule of a task-file write that the emulated drive and the
// pass-through both follow: registers 1 to 5 keep their previous content as
// the high half, the device register is replaced, any other register is
// not a task-file register.
#include <gtest/gtest.h>

#include <cstring>

#include "standard/task_file.h"

namespace {

bool Same(const AtaTaskRegisters& a, const AtaTaskRegisters& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct RegisterCase {
  int reg;
  uint8_t AtaTaskRegisters::*low;
  uint8_t AtaTaskRegisters::*high;
};

const RegisterCase kPairs[] = {
    {1, &AtaTaskRegisters::Features, &AtaTaskRegisters::HobFeatures},
    {2, &AtaTaskRegisters::Count, &AtaTaskRegisters::HobCount},
    {3, &AtaTaskRegisters::Sector, &AtaTaskRegisters::HobSector},
    {4, &AtaTaskRegisters::CylinderLow, &AtaTaskRegisters::HobCylinderLow},
    {5, &AtaTaskRegisters::CylinderHigh, &AtaTaskRegisters::HobCylinderHigh},
};

TEST(TaskFileWriteTest, TwoWritesLeaveTheFirstAsTheHighHalfAndTouchNothingElse) {
  for (const RegisterCase& c : kPairs) {
    AtaTaskRegisters r{0x01, 0x02, 0x03, 0x04, 0x05, 0xA0, 0x50, 0x11, 0x12, 0x13, 0x14, 0x15};
    AtaTaskRegisters expected = r;
    ASSERT_TRUE(WriteTaskRegister(r, c.reg, 0x77));
    ASSERT_TRUE(WriteTaskRegister(r, c.reg, 0x88));
    expected.*c.low = 0x88;
    expected.*c.high = 0x77;
    EXPECT_TRUE(Same(r, expected)) << "register " << c.reg;
  }
}

TEST(TaskFileWriteTest, TheDeviceRegisterIsReplacedAndOtherRegistersRefused) {
  AtaTaskRegisters r{0x01, 0x02, 0x03, 0x04, 0x05, 0xA0, 0x50, 0x11, 0x12, 0x13, 0x14, 0x15};
  AtaTaskRegisters expected = r;
  ASSERT_TRUE(WriteTaskRegister(r, 6, 0xE0));
  ASSERT_TRUE(WriteTaskRegister(r, 6, 0xF1));
  expected.Device = 0xF1;
  EXPECT_TRUE(Same(r, expected));
  for (int reg : {0, 7, 8, -1}) {
    EXPECT_FALSE(WriteTaskRegister(r, reg, 0x99)) << reg;
    EXPECT_TRUE(Same(r, expected)) << reg;
  }
}

// What the pass-through shows after a write: the register written, both
// halves, and nothing else; register 1 reads as the error register, so it
// is not copied.
TEST(TaskFileWriteTest, CopyTakesBothHalvesOfOneRegister) {
  AtaTaskRegisters from{0x01, 0x02, 0x03, 0x04, 0x05, 0xE0, 0x50, 0x11, 0x12, 0x13, 0x14, 0x15};
  for (const RegisterCase& c : kPairs) {
    AtaTaskRegisters to{};
    const bool copied = CopyTaskRegister(to, from, c.reg);
    AtaTaskRegisters expected{};
    if (c.reg != 1) {
      expected.*c.low = from.*c.low;
      expected.*c.high = from.*c.high;
    }
    EXPECT_EQ(copied, c.reg != 1) << c.reg;
    EXPECT_TRUE(Same(to, expected)) << "register " << c.reg;
  }
  AtaTaskRegisters to{};
  EXPECT_TRUE(CopyTaskRegister(to, from, 6));
  EXPECT_EQ(to.Device, 0xE0);
  EXPECT_FALSE(CopyTaskRegister(to, from, 7));
}

}  // namespace
