// The emulated port space outside any device, and how word cycles are split.
#include <gtest/gtest.h>

#include <vector>

#include "emu/emulated_port_bus.h"

namespace {

// Records byte accesses and has one 16-bit register at offset 0.
class RecordingDevice : public PortDevice {
 public:
  // The value tells the register it came from: offset 2 gives 0x12.
  uint8_t InByte(uint16_t offset) override {
    log.push_back("in " + std::to_string(offset));
    return static_cast<uint8_t>(0x10 + offset);
  }
  void OutByte(uint16_t offset, uint8_t value) override {
    log.push_back("out " + std::to_string(offset) + "=" + std::to_string(value));
  }
  // Offset 0 answers a word in one piece; the others go to the base class, which splits them into
  // two byte reads.
  uint16_t InWord(uint16_t offset) override {
    if (offset == 0) return 0xBEEF;
    return PortDevice::InWord(offset);
  }
  std::vector<std::string> log;
};

TEST(EmulatedPortBus, UndecodedPortsReadFFAndIgnoreWrites) {
  EmulatedPortBus bus;
  for (uint16_t port : {0x000, 0x1F0, 0x3F6, 0x170, 0xFFFF}) {
    EXPECT_EQ(bus.InByte(port), 0xFF) << port;
    EXPECT_EQ(bus.InWord(port), 0xFFFF) << port;
    bus.OutByte(port, 0);
    bus.OutWord(port, 0);
  }
}

TEST(EmulatedPortBus, WordCycleToAByteRegisterIsSplitLowByteFirst) {
  EmulatedPortBus bus;
  RecordingDevice device;
  bus.Map(0x1F0, 8, &device);
  bus.OutWord(0x1F4, 0xFFF0);
  // 0xF0 = 240 goes to offset 4 first, then 0xFF = 255 to offset 5.
  EXPECT_EQ(device.log, (std::vector<std::string>{"out 4=240", "out 5=255"}));
  // Offsets 2 and 3 give 0x12 and 0x13, the lower offset in the low byte.
  EXPECT_EQ(bus.InWord(0x1F2), 0x1312);
  EXPECT_EQ(bus.InWord(0x1F0), 0xBEEF);
}

TEST(EmulatedPortBus, WordCycleAcrossTheEndOfARangeReadsFloatingHighByte) {
  EmulatedPortBus bus;
  RecordingDevice device;
  bus.Map(0x1F0, 8, &device);
  EXPECT_EQ(bus.InWord(0x1F7), 0xFF17);
  // The word read above has logged a byte access of its own.
  device.log.clear();
  bus.OutWord(0x1F7, 0x1234);
  // 0x34 = 52 reaches the last register; 0x12 would go to port 0x1F8, which no device decodes.
  EXPECT_EQ(device.log, (std::vector<std::string>{"out 7=52"}));
}

}  // namespace
