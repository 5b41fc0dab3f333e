// The Socket Services substitute as the tool's four calls see it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
