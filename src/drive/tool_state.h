// The one record of settings and working variables of the tool. Every front
// end, command and drive operation reads and changes it directly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/report_files.h"
#include "platform/files/text_file.h"

constexpr int kTransferBufferSize = 32768;
constexpr int kFileWindowSize = 16384;  // lb and sb work in the first 16 KB only
constexpr int kSectorSize = 512;
constexpr int kIdentifySlotSize = 512;

// CommandStatus values.
constexpr int16_t StatusUnknownCommand = -1;
constexpr int16_t StatusInvalidParameter = -2;
constexpr int16_t StatusDone = 0;
constexpr int16_t StatusQuit = 1;
constexpr int16_t StatusScriptNotOpened = 50;

// How the drive is reached: its task-file ports, a PC Card Socket Services
// driver, or the kernel's ATA pass-through (which keeps a task file of its
// own, read and written as ports).
enum class DriveAccess : uint8_t { Ports, SocketServices, PassThrough };

// A drive behind the kernel's ATA pass-through, as it was opened.
struct PassThroughDrive {
  std::string Path;        // as the user named it: /dev/sdb, /dev/sg1
  std::string Model;       // from IDENTIFY DEVICE; empty when it has none
  std::string KernelName;  // the kernel's block device: sdb
  std::string Transport;   // ata, usb, ...
};

struct ToolState {
  // Start-up settings.
  DriveAccess Access = DriveAccess::SocketServices;
  bool CommandMode = false;
  std::string StartupScript;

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
  uint64_t TotalSectors = 0;
  uint8_t MultipleCount = 0;  // 0 until the first SET MULTIPLE MODE
  // Addressing of the transfers: 0 cylinder, head and sector (the start-up
  // mode), 1 the LBA in Lba, sent as 28-bit LBA or, where the address or
  // count needs it and the drive has the 48-bit set, as 48-bit LBA.
  uint8_t LbaMode = 0;
  uint64_t Lba = 0;
  int32_t TimeoutCount = 20000;

  // Interpreter and results.
  std::string CommandLine;
  int16_t CommandStatus = 0;
  int32_t LoopCount = 1;
  int32_t StopErrCount = 0;
  int32_t MulResult = 0;
  uint16_t LastResult = 0;
  uint8_t LastKey = 0;
  bool ScriptActive = false;
  std::string ScriptFileName;
  TextFile ScriptFile;
  uint8_t IfState = 0;                      // 0 test equality, 1 inequality, 2 skipping
  bool LineFromScript = false;              // the line being run was read from ScriptFile
  long ScriptLineNumber = 0;                // that line's number in its script
  std::string ScriptLineFileName;           // and the script's name
  std::vector<std::string> ScriptFailures;  // the first scripts that ended on an error line
  size_t ScriptFailureCount = 0;            // and how many did

  // Buffer and files.
  uint8_t* TransferBuffer = nullptr;  // kTransferBufferSize bytes, allocated once
  uint16_t BufferOffset = 0;
  std::string FileName;

  // Drive data.
  uint8_t IdentifyTable[2][kIdentifySlotSize] = {};

  // Surface test counters.
  uint64_t DefectiveCount = 0;
  uint64_t RepairedCount = 0;
  // The sectors the surface walk has still to check (LoopCount follows it
  // as far as 32 bits go).
  uint64_t SurfaceLeft = 0;
  bool RepairWanted = false;

  // Settings beyond the start-up three.
  uint8_t LockPattern[5] = {0x55, 0xAA, 0x5A, 0xA5, 0x00};  // see --lock-pattern
  int ExitCode = 0;                                         // set by quit N
  // Drive 0 and 1 through the kernel's ATA pass-through; an empty path when
  // there is no such drive.
  PassThroughDrive PassThroughDevice[2];
  // Files the surface test writes when it ends (--report, --bad-sectors,
  // --map); empty: not wanted.
  ReportFiles Reports;
  // The bad-sector list's unit in bytes (--block-size): 512, 1024, 2048 or
  // 4096.
  uint16_t BadBlockSize = 512;
};

extern ToolState Tool;

// The register layer reaches the drive through ports (its own or the
// pass-through's), not through Socket Services calls.
inline bool AccessThroughPorts() { return Tool.Access != DriveAccess::SocketServices; }

// How the selected drive is reached, in the one wording every screen, the
// report and the notices take from.
struct DriveReach {
  DriveAccess Access = DriveAccess::Ports;
  const char* Way = "";  // "ports", "socket services", "pass-through"
  // "1F0h master", "adapter 0, socket 1", "/dev/sdb"; "no device" for a
  // pass-through drive number with no device behind it.
  std::string Location;
  // The pass-through's device as the screens name it, "/dev/sdb (MODEL)";
  // empty when there is none.
  std::string DeviceName;
  const PassThroughDrive* Device = nullptr;  // the pass-through's, or null
  // The menu's first line under the banner, and whether an empty line
  // follows it.
  std::string MenuLine;
  bool MenuLineGap = false;
  // The lines of vars that say where the drive is: label and value.
  std::vector<std::pair<const char*, std::string>> Where;
};
DriveReach DescribeDriveReach();

// Gives every field its start-up value and allocates the TransferBuffer the
// first time it is called. The buffer's contents are not cleared.
void ResetToolState();
