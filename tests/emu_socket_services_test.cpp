// The Socket Services substitute as the tool's four calls see it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drive/socket_services.h"
#include "emu/emulation.h"

namespace {

class EmuSocketServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vata_ss_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    Drive.Wiring.SsBlock = SsRegisterBlock{};
  }
  void TearDown() override {
    SetSocketServicesDriver(nullptr);
    emulation_.reset();
    std::filesystem::remove_all(dir_);
  }
  void Create(EmulationConfig config) {
    config.DefaultImagePath = (dir_ / "default.img").string();
    std::string error;
    emulation_ = CreateEmulation(config, error);
    ASSERT_NE(emulation_, nullptr) << error;
    SetSocketServicesDriver(&emulation_->Driver());
  }
  std::filesystem::path dir_;
  std::unique_ptr<Emulation> emulation_;
};

TEST_F(EmuSocketServicesTest, AnswersSignatureAndCounts) {
  EmulationConfig config;
  config.Adapters = 2;
  config.SocketsPerAdapter = 3;
  Create(config);
  uint8_t adapters = 0;
  uint16_t signature = 0;
  EXPECT_EQ(SsGetAdapterCount(adapters, signature), 0);
  EXPECT_EQ(signature, 0x5353);
  EXPECT_EQ(adapters, 2);
  uint8_t sockets = 0;
  uint8_t area[16] = {};
  EXPECT_EQ(SsInquireAdapter(1, area, sockets), 0);
  EXPECT_EQ(sockets, 3);
}

TEST_F(EmuSocketServicesTest, DefaultsAreOneAdapterWithTwoSockets) {
  Create(EmulationConfig{});
  uint8_t adapters = 0, sockets = 0;
  uint16_t signature = 0;
  SsGetAdapterCount(adapters, signature);
  SsInquireAdapter(0, nullptr, sockets);
  EXPECT_EQ(adapters, 1);
  EXPECT_EQ(sockets, 2);
}

TEST_F(EmuSocketServicesTest, NotInstalledLeavesTheBlockUnchanged) {
  EmulationConfig config;
  config.SocketServicesInstalled = false;
  Create(config);
  Drive.Wiring.SsBlock.AL = 0x12;
  Drive.Wiring.SsBlock.CX = 0x3456;
  Drive.Wiring.SsBlock.Flags = 0;
  uint8_t adapters = 0;
  uint16_t signature = 0;
  EXPECT_EQ(SsGetAdapterCount(adapters, signature), 0x80);  // AH as the caller left it
  EXPECT_EQ(signature, 0x3456);
  EXPECT_EQ(adapters, 0x12);
}

TEST_F(EmuSocketServicesTest, UnknownAdapterAndSocketSetCarryAndReadFloating) {
  Create(EmulationConfig{});
  uint16_t value = 0x1234;
  // Bit 15 of the result is the carry flag and the low byte is AH, the error code. Adapter numbers
  // start at 0 and socket numbers at 1: with one adapter of two sockets, adapter 5 gives 0x01,
  // while sockets 0 and 3 both give 0x0B. A failed read returns all ones in the width asked for.
  EXPECT_EQ(SsReadPort(5, 1, kSsByteAccess, 0x1F7, value), 0x8000 | 0x01);
  EXPECT_EQ(value, 0xFF);
  EXPECT_EQ(SsReadPort(0, 0, kSsWordAccess, 0x1F0, value), 0x8000 | 0x0B);
  EXPECT_EQ(value, 0xFFFF);
  EXPECT_EQ(SsReadPort(0, 3, kSsByteAccess, 0x1F7, value), 0x8000 | 0x0B);
  uint8_t sockets = 0x77;
  EXPECT_EQ(SsInquireAdapter(1, nullptr, sockets) & 0x8000, 0x8000);
}

TEST_F(EmuSocketServicesTest, UnknownFunctionFails) {
  Create(EmulationConfig{});
  Drive.Wiring.SsBlock.AH = 0x99;
  emulation_->Driver().Interrupt(Drive.Wiring.SsBlock);
  EXPECT_EQ(Drive.Wiring.SsBlock.Flags & kCarryFlag, kCarryFlag);
  EXPECT_EQ(Drive.Wiring.SsBlock.AH, 0x15);
}

// The task-file registers answer the same whether a byte access takes the
// driver's short way (registers 1 to 7 of a card with a drive) or the card's
// own decoding (a word access split into two bytes, the control block, an
// absent drive).
TEST_F(EmuSocketServicesTest, ByteRegistersAnswerAlikeOnEveryPath) {
  const std::filesystem::path faults = dir_ / "absent.txt";
  { std::ofstream(faults) << "absent\n"; }
  EmulationConfig config;
  EmulatedDriveConfig present, absent;
  present.Location = "socket1";
  present.ImagePath = (dir_ / "present.img").string();
  absent.Location = "socket2";
  absent.ImagePath = (dir_ / "absent.img").string();
  absent.FaultsPath = faults.string();
  for (auto* drive : {&present, &absent}) {
    std::ofstream(drive->ImagePath, std::ios::binary) << std::string(512 * 64, '\0');
    drive->Cylinders = 1;
    drive->Heads = 1;
    drive->Sectors = 64;
  }
  config.Drives = {present, absent};
  ASSERT_NO_FATAL_FAILURE(Create(config));
  uint16_t value = 0;
  // Registers 2 to 5 hold what was written, byte by byte and as words.
  for (uint16_t reg = 2; reg <= 5; ++reg) {
    EXPECT_EQ(SsWritePort(0, 1, kSsByteAccess, 0x1F0 + reg, 0x10 + reg), 0) << reg;
  }
  for (uint16_t reg = 2; reg <= 5; ++reg) {
    Drive.Wiring.SsBlock.CX = 0xAB00;
    EXPECT_EQ(SsReadPort(0, 1, kSsByteAccess, 0x1F0 + reg, value), 0) << reg;
    EXPECT_EQ(value, 0x10 + reg) << reg;
    EXPECT_EQ(Drive.Wiring.SsBlock.CX >> 8, 0xAB) << "CH keeps what the caller left, reg " << reg;
  }
  EXPECT_EQ(SsReadPort(0, 1, kSsWordAccess, 0x1F2, value), 0);
  EXPECT_EQ(value, 0x1312);
  EXPECT_EQ(SsReadPort(0, 1, kSsWordAccess, 0x1F4, value), 0);
  EXPECT_EQ(value, 0x1514);
  // Drive/head reads its obsolete bits as 1; status and alternate status
  // agree on a drive at rest.
  SsWritePort(0, 1, kSsByteAccess, 0x1F6, 0x03);
  SsReadPort(0, 1, kSsByteAccess, 0x1F6, value);
  EXPECT_EQ(value & 0xFF, 0xA3);
  uint16_t status = 0, alternate = 0;
  SsReadPort(0, 1, kSsByteAccess, 0x1F7, status);
  SsReadPort(0, 1, kSsByteAccess, 0x1FE, alternate);
  EXPECT_EQ(status & 0xFF, 0x50);
  EXPECT_EQ(alternate & 0xFF, status & 0xFF);
  // A command through the short way runs: IDENTIFY raises a data request.
  SsWritePort(0, 1, kSsByteAccess, 0x1F6, 0xA0);
  SsWritePort(0, 1, kSsByteAccess, 0x1F7, 0xEC);
  SsReadPort(0, 1, kSsByteAccess, 0x1F7, status);
  EXPECT_EQ(status & 0x08, 0x08);
  // The data words of IDENTIFY come by word access only: a call that
  // differs in adapter, socket or port from the words before it is not one
  // of them.
  uint16_t word = 0;
  EXPECT_EQ(SsReadPort(0, 1, kSsWordAccess, 0x1F0, word), 0);
  EXPECT_EQ(SsReadPort(1, 1, kSsWordAccess, 0x1F0, value), 0x8000 | 0x01);
  EXPECT_EQ(value, 0xFFFF);
  EXPECT_EQ(SsReadPort(0, 3, kSsWordAccess, 0x1F0, value), 0x8000 | 0x0B);
  EXPECT_EQ(SsReadPort(0, 1, kSsWordAccess, 0x1F2, value), 0);
  EXPECT_EQ(value, 0x1312) << "count and sector number, as written before";
  EXPECT_EQ(SsReadPort(0, 1, kSsWordAccess, 0x1F0, word), 0);
  uint16_t words = 2;
  while (SsReadPort(0, 1, kSsByteAccess, 0x1F7, status), (status & 0x08) != 0) {
    SsReadPort(0, 1, kSsWordAccess, 0x1F0, word);
    ++words;
  }
  EXPECT_EQ(words, 256) << "the other calls took no word of the block";
  // Byte access to the data register and to the ports after the block
  // moves nothing.
  SsReadPort(0, 1, kSsByteAccess, 0x1F0, value);
  EXPECT_EQ(value & 0xFF, 0xFF);
  SsReadPort(0, 1, kSsByteAccess, 0x1F8, value);
  EXPECT_EQ(value & 0xFF, 0xFF);
  // The card without an answering drive reads FFh at every register, and a
  // write changes nothing.
  for (uint16_t reg = 1; reg <= 7; ++reg) {
    SsWritePort(0, 2, kSsByteAccess, 0x1F0 + reg, 0x00);
    EXPECT_EQ(SsReadPort(0, 2, kSsByteAccess, 0x1F0 + reg, value), 0) << reg;
    EXPECT_EQ(value & 0xFF, 0xFF) << reg;
  }
}

}  // namespace
