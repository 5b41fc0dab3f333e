// Shared set-up of the emulated-drive tests: a temporary data folder, the
// emulation wired into the register layer, and the register sequences a
// host uses to run ATA commands. Access mode is a parameter so that every
// protocol test runs over ports and through Socket Services.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "support/test_environment.h"
#include "support/tool_globals.h"

namespace emutest {

// In ATA terms 0x50 is device ready plus seek complete; 0x58 adds the data request bit 0x08, and
// 0x51 adds the error bit 0x01. Tests compare the whole byte, so a stray busy bit fails them too.
constexpr uint8_t kStatusReady = 0x50;
constexpr uint8_t kStatusData = 0x58;
constexpr uint8_t kStatusError = 0x51;

// A folder of the test's own that is also the data folder.
class TempFolder : public TestFolder {
 public:
  TempFolder() : TestFolder("emu", true) {}
};

inline EmulatedDriveConfig EmulatedDrive(const std::string& location, const std::string& image,
                                         int c = 0, int h = 0, int s = 0) {
  EmulatedDriveConfig drive;
  drive.Location = location;
  drive.ImagePath = image;
  drive.Cylinders = c;
  drive.Heads = h;
  drive.Sectors = s;
  return drive;
}

// The register layer over one emulation.
class EmulatedDriveTest : public ::testing::Test {
 protected:
  void TearDown() override { Detach(); }

  void Start(EmulationConfig config, uint8_t accessMode) {
    Detach();
    if (config.DefaultImagePath.empty()) config.DefaultImagePath = folder_.File("vata/default.img");
    std::string error;
    emulation_ = CreateEmulation(config, error);
    ASSERT_NE(emulation_, nullptr) << error;
    ResetToolState();
    if (accessMode == 0) UsePortAccess();
    if (accessMode != 0) UseSocketServicesAccess();
    Drive.Wiring.SsBlock = SsRegisterBlock{};
    SetPortBus(&emulation_->Bus());
    SetSocketServicesDriver(&emulation_->Driver());
  }
  void StartDefault(uint8_t accessMode) { Start(EmulationConfig{}, accessMode); }
  // A sparse card image of that many sectors in the test's folder: image_.
  void MakeCardImage(uint64_t sectors) {
    image_ = folder_.File("card.img");
    ASSERT_TRUE(MakeSparseImage(image_, sectors)) << image_;
  }
  // The bytes of image_ from sector lba on, the emulation's writes flushed.
  std::vector<uint8_t> ImageBytes(uint64_t lba, size_t bytes) {
    emulation_->Flush();
    return ::ImageBytes(image_, lba, bytes);
  }
  void Detach() {
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    emulation_.reset();
  }

  static uint8_t Status() { return ReadRegister(7); }
  static uint8_t Error() { return ReadRegister(1); }
  // Drive must be 0 or 1, as it is not masked; drive 1 with head 3 gives 0xB3. Bit 6 stays clear,
  // which selects cylinder/head/sector addressing.
  static void Select(int drive, int head = 0) {
    WriteRegister(6, static_cast<uint8_t>(0xA0 | (drive << 4) | (head & 0x0F)));
  }
  // A count of 256 is written as 0, which ATA takes as 256 sectors. Cylinder 0x0123 goes out as
  // 0x23, then 0x01.
  static void Address(int drive, int cylinder, int head, int sector, int count) {
    Select(drive, head);
    WriteRegister(2, static_cast<uint8_t>(count));
    WriteRegister(3, static_cast<uint8_t>(sector));
    WriteRegister(4, static_cast<uint8_t>(cylinder));
    WriteRegister(5, static_cast<uint8_t>(cylinder >> 8));
  }
  static void Command(uint8_t code) { WriteRegister(7, code); }

  // The size must fit in 16 bits, since the transfer length is narrowed to that.
  static std::vector<uint8_t> ReadBytes(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    ReadDataWords(static_cast<uint16_t>(bytes), data);
    return data;
  }
  static void WriteBytes(const std::vector<uint8_t>& data) {
    WriteDataWords(static_cast<uint16_t>(data.size()), data);
  }
  static std::vector<uint8_t> Pattern(uint8_t seed, size_t bytes = 512) {
    std::vector<uint8_t> data(bytes);
    // The term i * 7 repeats every 256 bytes, so i >> 9 is what tells sectors apart: byte 0 is
    // seed, byte 512 is seed + 1.
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return data;
  }

  // WRITE SECTORS of whole sectors, checking the protocol on the way.
  static void WriteSectorsAt(int drive, int c, int h, int s, const std::vector<uint8_t>& data) {
    const int count = static_cast<int>(data.size() / 512);
    Address(drive, c, h, s, count);
    Command(0x30);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(Status(), kStatusData) << "sector " << i;
      WriteDataWords(512,
                     std::span<const uint8_t>(data).subspan(static_cast<size_t>(i) * 512, 512));
    }
    ASSERT_EQ(Status(), kStatusReady);
  }
  // The checks here do not stop the transfer, so the result has count * 512 bytes even after a
  // wrong status.
  static std::vector<uint8_t> ReadSectorsAt(int drive, int c, int h, int s, int count) {
    Address(drive, c, h, s, count);
    Command(0x20);
    std::vector<uint8_t> data;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(Status(), kStatusData) << "sector " << i;
      const std::vector<uint8_t> sector = ReadBytes(512);
      data.insert(data.end(), sector.begin(), sector.end());
    }
    EXPECT_EQ(Status(), kStatusReady);
    return data;
  }
  static std::vector<uint16_t> Identify(int drive) {
    Select(drive);
    Command(0xEC);
    EXPECT_EQ(Status(), kStatusData);
    const std::vector<uint8_t> bytes = ReadBytes(512);
    EXPECT_EQ(Status(), kStatusReady);
    std::vector<uint16_t> words(256);
    for (size_t i = 0; i < 256; ++i)
      words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
  }
  // Counts are in words of two characters, high byte first: 0x4142 gives "AB". Padding is kept.
  static std::string IdentifyText(const std::vector<uint16_t>& words, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
      text += static_cast<char>(words[static_cast<size_t>(i)] >> 8);
      text += static_cast<char>(words[static_cast<size_t>(i)] & 0xFF);
    }
    return text;
  }

  // The card's reset line through the configuration option register.
  static void CardReset(bool held) {
    SsWritePort(Drive.Adapter, Drive.Socket, kSsAttributeAccess, 0x200, held ? 0x80 : 0x00);
  }
  static void SoftResetPulse() {
    WriteRegister(Drive.ControlRegister, 0x0C);
    WriteRegister(Drive.ControlRegister, 0x08);
  }

  TempFolder folder_;
  WiredTool wired_;
  std::unique_ptr<Emulation> emulation_;
  std::string image_;  // the card image MakeCardImage made
};

// The same tests over ports (0) and through Socket Services (1).
class BothModes : public EmulatedDriveTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override { StartDefault(GetParam()); }
};

// Test names allow no spaces and must be unique, so each mode may be listed only once.
inline std::string ModeName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == 0 ? "Ports" : "SocketServices";
}

}  // namespace emutest
