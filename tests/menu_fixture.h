// Shared set-up of the menu tests: a fresh ToolState, a recording console
// that can hold keys back until the tool has polled for them a number of
// times, no real sleeping, and XDG_DATA_HOME and images in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "access/port_bus.h"
#include "display/banner.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/tool_state.h"
#include "emu/emulation.h"
#include "platform/clock/clock.h"
#include "support/test_console.h"

class MenuConsole : public TestConsole {
 public:
  // KEYS become waiting at the tool's POLLS-th key test from now on, or when
  // the tool reads a key and none is waiting: the operator types them later.
  void PressKeysAtPoll(int polls, const std::string& keys) {
    pollsLeft_ = polls;
    laterKeys_ = keys;
  }
  bool KeyWaiting() override {
    if (!laterKeys_.empty() && --pollsLeft_ <= 0) {
      PressKeys(laterKeys_);
      laterKeys_.clear();
    }
    return TestConsole::KeyWaiting();
  }
  int ReadKey() override {
    if (!TestConsole::KeyWaiting() && !laterKeys_.empty()) {
      PressKeys(laterKeys_);
      laterKeys_.clear();
    }
    return TestConsole::ReadKey();
  }
  bool KeysLeft() { return TestConsole::KeyWaiting() || !laterKeys_.empty(); }

 private:
  int pollsLeft_ = 0;
  std::string laterKeys_;
};

// A direct-access drive on the primary channel without sectors of its own:
// IDENTIFY returns the words it is given, every other command succeeds at
// once unless told otherwise, and every byte written to a port is kept in
// order.
class ScriptedBus : public PortBus {
 public:
  uint16_t Words[256] = {};
  uint8_t IdentifyStatus = 0x58;  // ready, data requested
  int WritesAccepted = 1 << 30;   // WRITE SECTORS commands after these fail
  std::vector<std::pair<uint16_t, uint8_t>> Writes;

  void SetGeometry(uint16_t cylinders, uint16_t heads, uint16_t sectors) {
    Words[1] = cylinders;
    Words[3] = heads;
    Words[6] = sectors;
  }
  uint8_t InByte(uint16_t port) override {
    if (port == 0x1F1) return Failing() ? 0x04 : 0x00;
    if (port != 0x1F7 && port != 0x3F6) return 0x00;
    if (Failing()) return 0x51;
    return command_ == 0xEC ? IdentifyStatus : 0x58;
  }
  uint16_t InWord(uint16_t) override { return Words[next_++ % 256]; }
  void OutByte(uint16_t port, uint8_t value) override {
    Writes.emplace_back(port, value);
    if (port != 0x1F7) return;
    command_ = value;
    next_ = 0;
    if (value == 0x30) ++writeCommands_;
  }
  void OutWord(uint16_t, uint16_t) override {}
  int CommandsSent(uint8_t command) const {
    int count = 0;
    for (const auto& [port, value] : Writes)
      if (port == 0x1F7 && value == command) ++count;
    return count;
  }

 private:
  bool Failing() const { return command_ == 0x30 && writeCommands_ > WritesAccepted; }
  uint8_t command_ = 0;
  int writeCommands_ = 0;
  unsigned next_ = 0;
};

inline void NoSleep(uint32_t) {}
[[noreturn]] inline void FailAtEndOfInput() {
  std::fputs("the tool read a key after the test's last one\n", stderr);
  std::_Exit(3);
}

class MenuTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vata-menu-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    {
      TestConsole banner;
      ShowBanner();
      banner_ = banner.Output();
    }
    SetConsole(&console_);
    SetEndOfInputAction(FailAtEndOfInput);
    SetSleepForTesting(NoSleep);
    ResetToolState();
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
  }
  void TearDown() override {
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    SetSleepForTesting(nullptr);
    emulation_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // One emulated card in socket 1 of two, reached through Socket Services as
  // at start-up. Geometry "" keeps the image's own (the default card's).
  void InsertCard(const std::string& geometry = "", const std::string& faults = "") {
    EmulatedDriveConfig drive;
    drive.Location = "socket1";
    drive.ImagePath = Path("card.img");
    ParseGeometry(geometry, drive);
    if (!faults.empty()) {
      std::ofstream(Path("faults.txt")) << faults;
      drive.FaultsPath = Path("faults.txt");
    }
    Start(drive);
    Tool.Access = DriveAccess::SocketServices;
    Tool.ControlRegister = 0x0E;
    Tool.SocketCount = 2;
  }

  // One emulated drive as master of the primary IDE channel, direct access.
  void AttachMaster(const std::string& geometry, const std::string& faults = "") {
    EmulatedDriveConfig drive;
    drive.Location = "master";
    drive.ImagePath = Path("master.img");
    ParseGeometry(geometry, drive);
    if (!faults.empty()) {
      std::ofstream(Path("faults.txt")) << faults;
      drive.FaultsPath = Path("faults.txt");
    }
    Start(drive);
    UseDirectAccess();
  }

  static void UseDirectAccess() {
    Tool.Access = DriveAccess::Ports;
    Tool.ControlRegister = 0x206;
  }

  // Writes the images and reads sector LBA of IMAGE.
  std::vector<uint8_t> ImageSector(const std::string& image, uint32_t lba) {
    emulation_->Flush();
    std::ifstream in(Path(image), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba) * 512);
    std::vector<uint8_t> sector(512);
    in.read(reinterpret_cast<char*>(sector.data()), 512);
    return sector;
  }

  MenuConsole console_;
  std::string folder_;
  std::string banner_;
  std::unique_ptr<Emulation> emulation_;

 private:
  static void ParseGeometry(const std::string& geometry, EmulatedDriveConfig& drive) {
    if (geometry.empty()) return;
    ASSERT_EQ(
        std::sscanf(geometry.c_str(), "%d/%d/%d", &drive.Cylinders, &drive.Heads, &drive.Sectors),
        3);
  }
  void Start(const EmulatedDriveConfig& drive) {
    EmulationConfig config;
    config.Drives.push_back(drive);
    config.DefaultImagePath = Path("default.img");
    std::string error;
    emulation_ = CreateEmulation(config, error);
    ASSERT_NE(emulation_, nullptr) << error;
    SetPortBus(&emulation_->Bus());
    SetSocketServicesDriver(&emulation_->Driver());
  }
};
