// Shared set-up of the menu tests: a fresh tool state, a recording console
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
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "platform/clock/clock.h"
#include "support/recording_bus.h"
#include "support/test_console.h"
#include "support/test_environment.h"
#include "support/tool_globals.h"

inline void NoSleep(uint32_t) {}
[[noreturn]] inline void FailAtEndOfInput() {
  std::fputs("the tool read a key after the test's last one\n", stderr);
  std::_Exit(3);
}

class MenuTest : public testing::Test {
 protected:
  void SetUp() override {
    {
      TestConsole banner;
      ShowBanner();
      banner_ = banner.Output();
    }
    SetConsole(&console_);
    SetEndOfInputAction(FailAtEndOfInput);
    SetSleepForTesting(NoSleep);
    ResetToolState();
  }
  void TearDown() override {
    WiredTool::Unwire();
    emulation_.reset();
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
    UseSocketServicesAccess();
    Drive.SocketCount = 2;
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

  static void UseDirectAccess() { UsePortAccess(); }

  // Writes the images and reads sector LBA of IMAGE.
  std::vector<uint8_t> ImageSector(const std::string& image, uint32_t lba) {
    emulation_->Flush();
    std::ifstream in(Path(image), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba) * 512);
    std::vector<uint8_t> sector(512);
    in.read(reinterpret_cast<char*>(sector.data()), 512);
    return sector;
  }

  // The emulation of that one drive, wired as the port bus and the Socket
  // Services driver.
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

  TestFolder folderOwner_{"menu", true};
  const std::string folder_ = folderOwner_.Path();
  WiredTool wired_;
  MenuConsole console_;
  std::string banner_;
  std::unique_ptr<Emulation> emulation_;

 private:
  static void ParseGeometry(const std::string& geometry, EmulatedDriveConfig& drive) {
    if (geometry.empty()) return;
    ASSERT_EQ(
        std::sscanf(geometry.c_str(), "%d/%d/%d", &drive.Cylinders, &drive.Heads, &drive.Sectors),
        3);
  }
};
