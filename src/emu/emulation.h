// The emulated hardware as one unit: IDE channels on an emulated port bus,
// PC Card sockets behind a Socket Services substitute, and the drives in
// them. Nothing here knows the tool; it speaks only through PortBus and
// SocketServicesDriver.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/port_bus.h"
#include "access/socket_services_driver.h"

// The key a drive's lock command compares registers 1 to 5 with, unless
// lock-key= gives another: the tool's default lock pattern.
constexpr std::array<uint8_t, 5> kDefaultLockKey{0x55, 0xAA, 0x5A, 0xA5, 0x00};

struct EmulatedDriveConfig {
  std::string Location;  // master, slave, secondary-master, secondary-slave,
                         // socket1, socket2, adapter1-socket1, adapter1-socket2
  std::string ImagePath;
  int Cylinders = 0, Heads = 0, Sectors = 0;  // 0: taken from the image
  std::string FaultsPath;
  std::string Model;
  std::string Serial;
  std::array<uint8_t, 5> LockKey = kDefaultLockKey;
  // The 48-bit feature set: 1 has it, 0 lacks it, -1 (no lba48= key) has it
  // when the card holds more sectors than 28-bit LBA reaches.
  int Lba48 = -1;
};

struct EmulationConfig {
  std::vector<EmulatedDriveConfig> Drives;  // empty: the default card
  std::string DefaultImagePath;             // image of the default card
  bool SocketServicesInstalled = true;
  // Where an image's one line about a failed write goes (standard error
  // when null).
  void (*ReportProblem)(const std::string& line) = nullptr;
  int Adapters = 1;
  int SocketsPerAdapter = 2;
};

// Parses the value of one --drive option ("LOCATION=IMAGE[,key=value...]").
bool ParseDriveOption(const std::string& text, EmulatedDriveConfig& drive, std::string& error);

struct Geometry;
// Whether the drive has the 48-bit feature set, from its lba48= key or its
// size.
bool Lba48Wanted(const EmulatedDriveConfig& drive, const Geometry& geometry);

// The default card's image: $XDG_DATA_HOME/vata/default.img, else
// ~/.local/share/vata/default.img.
std::string DefaultImagePath();

class Emulation {
 public:
  virtual ~Emulation() = default;
  virtual PortBus& Bus() = 0;
  virtual SocketServicesDriver& Driver() = 0;
  // Writes everything the drives hold to their images.
  virtual void Flush() = 0;
  // Start-up failed after all: the images this run created are removed
  // when the hardware goes.
  virtual void DiscardCreatedImages() = 0;
  // Device and inode of every image file in use.
  virtual std::vector<std::pair<uint64_t, uint64_t>> ImageFiles() const = 0;
};

// Creates the emulated hardware; on failure (an image refused or locked, a
// bad fault file) returns nullptr with a message for the user in error, and
// removes the images it created.
std::unique_ptr<Emulation> CreateEmulation(const EmulationConfig& config, std::string& error);
