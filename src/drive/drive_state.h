// The drive layer's state: how the drive is reached, which drive is
// selected, the address, geometry and counts of the transfers, the waits'
// poll count, the last result and the data every front end's transfers run
// through. Drive operations, screens and front ends read and change it.
#pragma once

#include <cstdint>
#include <string>

#include "access/port_bus.h"
#include "access/socket_services_driver.h"

constexpr int kTransferBufferSize = 32768;
constexpr int kSectorSize = 512;
constexpr int kIdentifySlotSize = 512;

// How the register layer reaches the drive: through task-file ports (the
// host's, the emulated channels', or a transport that keeps a task file of
// its own and is read and written as ports) or through a PC Card Socket
// Services driver.
enum class DriveAccess : uint8_t { Ports, SocketServices };

struct DriveReach;

// Asks the kernel to read drive 0's or 1's partition table again and returns
// the line that says how it went (kernel_view.h).
using PartitionRereadHook = std::string (*)(uint8_t drive);

// How the register layer is wired to the hardware: start-up wires it when it
// opens a way, before the rest of the state is set, and ResetDriveState keeps
// it (as it keeps the buffer). Set through SetPortBus,
// SetSocketServicesDriver and SetPartitionRereadHook.
struct DriveWiring {
  PortBus* Bus = nullptr;                    // the ports, for port access
  SocketServicesDriver* SsDriver = nullptr;  // nullptr: no driver claimed the vector
  // The one register block every Socket Services call fills: what a call
  // does not set keeps the value of the previous call.
  SsRegisterBlock SsBlock;
  PartitionRereadHook RereadHook = nullptr;  // nullptr: no drive behind the kernel
  uint64_t CommandsWritten = 0;              // command register writes, ever
};

struct DriveState {
  // The way to the drive, set at start-up.
  DriveAccess Access = DriveAccess::SocketServices;
  // The way resets the drive and sets it up itself (the kernel behind its
  // pass-through): the surface test starts at IDENTIFY, with no reset.
  bool WayResetsDrive = false;
  // The words of how the drive is reached, given by the way the drive was
  // opened by (set after ResetDriveState); nullptr: the words of Access
  // itself, the ports or the socket.
  DriveReach (*DescribeReach)() = nullptr;

  // Drive selection.
  uint16_t IoBase = 0x1F0;
  uint8_t DriveNumber = 0;
  uint8_t Adapter = 0;
  uint8_t Socket = 1;
  uint8_t SocketCount = 0;
  uint16_t ControlRegister = 0x206;

  // Address, geometry and counts.
  uint16_t Cylinder = 0;
  uint8_t Head = 0;
  uint8_t Sector = 1;
  uint8_t SectorCount = 1;
  uint8_t IncrementMode = 1;
  uint16_t MaxCylinder = 0;
  uint8_t MaxHead = 2;
  uint8_t MaxSector = 32;
  // The geometry is the drive's (LoadGeometry) or set by hand (init), not
  // the start-up 2 heads and 32 sectors a track.
  bool GeometrySet = false;
  // The last command code written was a 48-bit command: only then do the
  // registers' previous contents hold its high halves.
  bool LastCommandExtended = false;
  uint64_t TotalSectors = 0;
  uint8_t MultipleCount = 0;  // 0 until the first SET MULTIPLE MODE
  // Addressing of the transfers: 0 cylinder, head and sector (the start-up
  // mode), 1 the LBA in Lba, sent as 28-bit LBA or, where the address or
  // count needs it and the drive has the 48-bit set, as 48-bit LBA.
  uint8_t LbaMode = 0;
  uint64_t Lba = 0;
  int32_t TimeoutCount = 20000;

  // The result of the last drive operation a front end ran.
  uint16_t LastResult = 0;
  // The data the transfers of every front end run through:
  // kTransferBufferSize bytes, allocated once.
  uint8_t* TransferBuffer = nullptr;
  // IDENTIFY data of drives 0 and 1.
  uint8_t IdentifyTable[2][kIdentifySlotSize] = {};
  // The password bytes of the security commands (--lock-pattern).
  uint8_t LockPattern[5] = {0x55, 0xAA, 0x5A, 0xA5, 0x00};

  DriveWiring Wiring;
};

extern DriveState Drive;

// The register layer reaches the drive through ports (its own or the
// pass-through's), not through Socket Services calls.
inline bool AccessThroughPorts() { return Drive.Access != DriveAccess::SocketServices; }

// Gives every field its start-up value and allocates the TransferBuffer the
// first time it is called. The buffer's contents are not cleared, and the
// wiring stays as it is.
void ResetDriveState();
