/*
 * Checks how register and data accesses turn into port accesses or Socket Services calls,
 * depending on the access mode. The port is worked out from Drive.IoBase at each access, and in
 * Socket Services mode the adapter and socket also come from Drive. The fake bus logs port traffic
 * and ss keeps a copy of each call's registers; a Socket Services write shows up in both. Tests
 * therefore set the mode, the Drive fields and the values to be read before the access, then
 * compare the records. The fixed-port functions bypass both the mode and the base.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drive/drive_state.h"
#include "support/ata_fixture.h"

namespace {

using AtaRegisterLayerTest = AtaTest;

TEST_F(AtaRegisterLayerTest, DirectByteAccessesGoToIoBasePlusRegister) {
  bus.Set(0x1F7, 0x58);
  EXPECT_EQ(ReadRegister(RegStatus), 0x58);
  WriteRegister(RegDriveHead, 0xB0);
  Drive.IoBase = 0x170;
  WriteRegister(RegSectorCount, 0x11);
  // 170h + 206h gives port 376h, which reads as FFh because no value was set for it.
  ReadRegister(0x206);
  EXPECT_EQ(bus.Log(),
            (std::vector<std::string>{"inb 1F7=58", "outb 1F6=B0", "outb 172=11", "inb 376=FF"}));
  EXPECT_TRUE(ss.Calls.empty());
}

TEST_F(AtaRegisterLayerTest, PortIsASixteenBitSum) {
  // FFF8h + 10h is 10008h, which wraps to port 8. In Socket Services mode the carry must not turn
  // up in DX either.
  Drive.IoBase = 0xFFF8;
  WriteRegister(0x10, 0x01);
  UseSocketServices();
  WriteRegister(0x10, 0x02);
  EXPECT_EQ(bus.Log(), (std::vector<std::string>{"outb 8=01", "outb 8=02"}));
  ASSERT_EQ(ss.Calls.size(), 1u);
  EXPECT_EQ(ss.Calls[0].DI, 0x0008);
  EXPECT_EQ(ss.Calls[0].DX, 0);
}

TEST_F(AtaRegisterLayerTest, SocketServicesReadIsOneByteCallWithThePortInSi) {
  UseSocketServices();
  Drive.Adapter = 1;
  Drive.Socket = 2;
  Drive.Wiring.SsBlock.DX = 0x7777;  // left over from an earlier call: must be cleared
  // CH is 12h and CL is 58h, so a byte read that failed to drop CH would be noticed.
  ss.ReadValues = {0x1258};
  EXPECT_EQ(ReadRegister(RegStatus), 0x58) << "only CL is the value of a byte read";
  ASSERT_EQ(ss.Calls.size(), 1u);
  const SsRegisterBlock& call = ss.Calls[0];
  EXPECT_EQ(call.AH, 0x91);
  EXPECT_EQ(call.AL, 1);
  EXPECT_EQ(call.BL, 2);
  EXPECT_EQ(call.BH, 0x00);
  EXPECT_EQ(call.DX, 0);
  EXPECT_EQ(call.SI, 0x1F7);
}

TEST_F(AtaRegisterLayerTest, SocketServicesWriteIsOneByteCallWithThePortInDi) {
  UseSocketServices();
  Drive.Adapter = 0;
  Drive.Socket = 1;
  // A marker value: a write passes its port in DI and must not touch SI.
  Drive.Wiring.SsBlock.SI = 0x4321;
  WriteRegister(RegDriveHead, 0xB0);
  ASSERT_EQ(ss.Calls.size(), 1u);
  const SsRegisterBlock& call = ss.Calls[0];
  EXPECT_EQ(call.AH, 0x92);
  EXPECT_EQ(call.AL, 0);
  EXPECT_EQ(call.BL, 1);
  EXPECT_EQ(call.BH, 0x00);
  EXPECT_EQ(call.DX, 0);
  EXPECT_EQ(call.DI, 0x1F6);
  // Only CL is compared, since a byte write carries its value there.
  EXPECT_EQ(call.CX & 0xFF, 0xB0);
  EXPECT_EQ(call.SI, 0x4321) << "a write leaves SI as the last call set it";
  EXPECT_EQ(bus.Log(), (std::vector<std::string>{"outb 1F6=B0"}));
}

TEST_F(AtaRegisterLayerTest, AlternateStatusNumberIsRelativeToIoBaseInBothModes) {
  UseSocketServices();
  ReadRegister(0x206);
  ReadRegister(Drive.ControlRegister);
  ASSERT_EQ(ss.Calls.size(), 2u);
  EXPECT_EQ(ss.Calls[0].SI, 0x1F0 + 0x206);
  // 1FEh is 1F0h + 0Eh, so ControlRegister holds an offset from the base, just as 206h above is
  // one and leads to 3F6h.
  EXPECT_EQ(ss.Calls[1].SI, 0x1FE);
}

TEST_F(AtaRegisterLayerTest, ChangesOfSelectionApplyFromTheNextAccess) {
  UseSocketServices();
  ReadRegister(RegStatus);
  Drive.IoBase = 0x300;
  Drive.Socket = 2;
  Drive.Adapter = 3;
  ReadRegister(RegStatus);
  ASSERT_EQ(ss.Calls.size(), 2u);
  EXPECT_EQ(ss.Calls[0].SI, 0x1F7);
  // 300h + 7: the new base, socket and adapter are picked up without any call to announce the
  // change.
  EXPECT_EQ(ss.Calls[1].SI, 0x307);
  EXPECT_EQ(ss.Calls[1].BL, 2);
  EXPECT_EQ(ss.Calls[1].AL, 3);
}

TEST_F(AtaRegisterLayerTest, NoBusReadsFFAndWritesNothing) {
  SetPortBus(nullptr);
  EXPECT_EQ(ReadRegister(RegStatus), 0xFF);
  WriteRegister(RegCommand, 0x20);
  std::vector<uint8_t> area(4, 0);
  // The area is still filled without a bus, so callers see FFh bytes and not their old contents.
  ReadDataWords(4, area);
  EXPECT_EQ(area, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ReadPortWord(0x1F0), 0xFFFF);
  EXPECT_TRUE(bus.Accesses.empty());
}

// The expected words are the smaller of byteCount and areaSize, halved and rounded down. For 600
// bytes into an area of 513 that is 513 / 2 = 256.
struct DataCountCase {
  const char* name;
  uint16_t byteCount;
  size_t areaSize;
  size_t words;
};

class AtaDataWordsTest : public AtaTest,
                         public testing::WithParamInterface<std::tuple<uint8_t, DataCountCase>> {};

// Reads count div 2 words low byte first, cut to the whole words of the area,
// and leaves every other byte as it was.
TEST_P(AtaDataWordsTest, ReadMovesCountDivTwoWordsWithinTheArea) {
  const auto& [mode, c] = GetParam();
  UseAccessMode(mode);
  // Successive reads give 0102h, 0103h and so on. The two bytes of the first word differ, so a
  // swapped byte order would show.
  bus.CountWords(0x1F0, 0x0102);
  // Eight bytes past the span act as a guard against writes beyond its end.
  std::vector<uint8_t> area(c.areaSize + 8, 0xEE);
  ReadDataWords(c.byteCount, std::span<uint8_t>(area.data(), c.areaSize));
  EXPECT_EQ(bus.Count(false, 0x1F0, 16), static_cast<int>(c.words));
  // Together with the count above, this proves that the data port was the only one accessed.
  EXPECT_EQ(bus.Accesses.size(), c.words);
  for (size_t i = 0; i < c.words; ++i) {
    uint16_t word = static_cast<uint16_t>(0x0102 + i);
    ASSERT_EQ(area[2 * i], word & 0xFF) << i;
    ASSERT_EQ(area[2 * i + 1], word >> 8) << i;
  }
  // Covers the odd last byte of the area as well as the guard bytes.
  for (size_t i = 2 * c.words; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
  if (mode == 1) {
    ASSERT_EQ(ss.Calls.size(), c.words);
    for (const SsRegisterBlock& call : ss.Calls) {
      ASSERT_EQ(call.AH, 0x91);
      ASSERT_EQ(call.BH, 0x02);
      ASSERT_EQ(call.SI, 0x1F0);
      ASSERT_EQ(call.DX, 0);
    }
  } else {
    EXPECT_TRUE(ss.Calls.empty());
  }
}

TEST_P(AtaDataWordsTest, WriteMovesCountDivTwoWordsFromTheArea) {
  const auto& [mode, c] = GetParam();
  UseAccessMode(mode);
  std::vector<uint8_t> area(c.areaSize);
  // Neighbouring bytes differ, so byte order matters: the first word is 01h, 08h and must go out
  // as 0801h.
  for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 7 + 1);
  WriteDataWords(c.byteCount, area);
  ASSERT_EQ(bus.Accesses.size(), c.words);
  for (size_t i = 0; i < c.words; ++i) {
    const PortAccess& access = bus.Accesses[i];
    ASSERT_TRUE(access.Write);
    ASSERT_EQ(access.Port, 0x1F0);
    ASSERT_EQ(access.Width, 16);
    ASSERT_EQ(access.Value, area[2 * i] | (area[2 * i + 1] << 8)) << i;
  }
  // Each word takes one call of its own, with BH 02h marking word width where byte accesses have
  // 00h.
  if (mode == 1) {
    ASSERT_EQ(ss.Calls.size(), c.words);
    for (const SsRegisterBlock& call : ss.Calls) {
      ASSERT_EQ(call.AH, 0x92);
      ASSERT_EQ(call.BH, 0x02);
      ASSERT_EQ(call.DI, 0x1F0);
      ASSERT_EQ(call.DX, 0);
    }
  }
}

// Runs every count case in both modes. In LargestCount, 65535 bytes would be 32767 words, but the
// area of 32768 bytes limits it to 16384.
INSTANTIATE_TEST_SUITE_P(
    Registers, AtaDataWordsTest,
    testing::Combine(testing::Values(0, 1),
                     testing::Values(DataCountCase{"Zero", 0, 512, 0},
                                     DataCountCase{"One", 1, 512, 0},
                                     DataCountCase{"Two", 2, 512, 1},
                                     DataCountCase{"Odd", 7, 512, 3},
                                     DataCountCase{"Sector", 512, 512, 256},
                                     DataCountCase{"FiveThirteenLeavesLastByte", 513, 513, 256},
                                     DataCountCase{"CutToArea", 512, 100, 50},
                                     DataCountCase{"CutToOddArea", 600, 513, 256},
                                     DataCountCase{"LargestCount", 65535, 32768, 16384})),
    [](const auto& info) {
      // The parts are joined without a separator, as in PortsZero; GoogleTest accepts only
      // letters, digits and underscores in these names.
      return std::string(std::get<0>(info.param) == 0 ? "Ports" : "SocketServices") +
             std::get<1>(info.param).name;
    });

TEST_F(AtaRegisterLayerTest, WordDataKeepsAllOfCxThroughSocketServices) {
  UseSocketServices();
  ss.ReadValues = {0xBEEF};
  std::vector<uint8_t> area(2);
  ReadDataWords(2, area);
  // CL lands first and CH second; the write below reverses this, so bytes 34h, 12h become CX
  // 1234h.
  EXPECT_EQ(area, (std::vector<uint8_t>{0xEF, 0xBE}));
  std::vector<uint8_t> out{0x34, 0x12};
  WriteDataWords(2, out);
  EXPECT_EQ(ss.Calls.back().CX, 0x1234);
}

TEST_F(AtaRegisterLayerTest, FixedPortAccessesIgnoreAccessModeAndBase) {
  UseSocketServices();
  // A base other than 1F0h is needed here: if these functions added it or used it, the logged
  // ports would differ.
  Drive.IoBase = 0x170;
  bus.SetWord(0x1F0, 0x4242);
  WritePortByte(0x1F6, 0xB0);
  WritePortWord(0x1F4, 0xFFF0);
  EXPECT_EQ(ReadPortWord(0x1F0), 0x4242);
  EXPECT_EQ(bus.Log(), (std::vector<std::string>{"outb 1F6=B0", "outw 1F4=FFF0", "inw 1F0=4242"}));
  EXPECT_TRUE(ss.Calls.empty());
}

}  // namespace
