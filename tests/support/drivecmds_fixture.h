// Shared set-up of the drive command tests: a fresh tool state, a recording
// console, and a folder of its own for each test's files inside the test
// process's temporary folder (where XDG_DATA_HOME points too).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "access/port_bus.h"
#include "drive/drive_state.h"
#include "interp/command_loop.h"
#include "interp/interp_state.h"
#include "support/recording_bus.h"
#include "support/test_console.h"
#include "support/test_environment.h"
#include "support/tool_globals.h"

class DriveCommandTest : public testing::Test {
 protected:
  void SetUp() override { UsePortAccess(); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs one command line as the command loop does.
  void Run(const std::string& line) {
    Interp.CommandLine = line;
    RunCommandLine();
  }

  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  TestFolder folderOwner_{"drivecmds"};
  const std::string folder_ = folderOwner_.Path();
  WiredTool wired_;
  TestConsole console_;
};

#include <memory>

#include "drive/registers.h"
#include "emu/emulation.h"

// The commands against an emulated drive on the primary channel whose image
// holds a known pattern: every sector starts with "LBA nnnnnn" and is filled
// with bytes that depend on its LBA.
class EmulatedDriveTest : public DriveCommandTest {
 protected:
  static constexpr int kCylinders = 4, kHeads = 2, kSectors = 32;
  static constexpr int kTotalSectors = kCylinders * kHeads * kSectors;

  void SetUp() override {
    DriveCommandTest::SetUp();
    image_ = Path("drive.img");
    WriteFile(image_, Pattern(0, kTotalSectors));
  }
  void TearDown() override {
    WiredTool::Unwire();
    emulation_.reset();
  }

  // Starts the emulated drive; faults, when given, is the fault plan's text.
  void StartDrive(const std::string& faults = "") {
    EmulationConfig config;
    EmulatedDriveConfig drive;
    drive.Location = "master";
    drive.ImagePath = image_;
    drive.Cylinders = kCylinders;
    drive.Heads = kHeads;
    drive.Sectors = kSectors;
    drive.Model = "VELTRANIX TEST CARD";
    drive.Serial = "VTX0001";
    drive.LockKey = lockKey_;
    if (!faults.empty()) {
      drive.FaultsPath = Path("faults.txt");
      std::ofstream(drive.FaultsPath) << faults;
    }
    config.Drives.push_back(drive);
    std::string error;
    emulation_ = CreateEmulation(config, error);
    ASSERT_TRUE(emulation_) << error;
    SetPortBus(&emulation_->Bus());
    Drive.MaxHead = kHeads;
    Drive.MaxSector = kSectors;
    Drive.GeometrySet = true;
  }

  // The drive's lock-key, for StartDrive.
  std::array<uint8_t, 5> lockKey_ = kDefaultLockKey;

  static uint8_t PatternByte(int lba, int offset) {
    return static_cast<uint8_t>(offset * 7 + lba * 3 + 1);
  }
  static std::vector<uint8_t> Pattern(int firstLba, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 512);
    for (int s = 0; s < count; ++s) {
      for (int i = 0; i < 512; ++i) bytes[s * 512 + i] = PatternByte(firstLba + s, i);
      std::snprintf(reinterpret_cast<char*>(&bytes[s * 512]), 16, "LBA %06d", firstLba + s);
    }
    return bytes;
  }
  std::vector<uint8_t> Buffer(int sectors) const {
    return {Drive.TransferBuffer, Drive.TransferBuffer + sectors * 512};
  }
  // The image as the drive holds it now.
  std::vector<uint8_t> Image() {
    emulation_->Flush();
    return ReadFile(image_);
  }

  std::string image_;
  std::unique_ptr<Emulation> emulation_;
};

// The same with the port bus a LoggingBus, which logs every access.
class LoggedDriveCommandTest : public DriveCommandTest {
 protected:
  void SetUp() override {
    DriveCommandTest::SetUp();
    SetPortBus(&bus_);
  }
  void TearDown() override {
    SetPortBus(nullptr);
    DriveCommandTest::TearDown();
  }
  LoggingBus bus_;
};
