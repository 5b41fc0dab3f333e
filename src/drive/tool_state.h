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

// How the register layer reaches the drive: through task-file ports (the
// host's, the emulated channels', or a transport that keeps a task file of
// its own and is read and written as ports) or through a PC Card Socket
// Services driver.
enum class DriveAccess : uint8_t { Ports, SocketServices };

struct DriveReach;

struct ToolState {
  // Start-up settings.
  DriveAccess Access = DriveAccess::SocketServices;
  // The way resets the drive and sets it up itself (the kernel behind its
  // pass-through): the surface test starts at IDENTIFY, with no reset.
  bool WayResetsDrive = false;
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
  // The words of how the drive is reached, given by the way the drive was
  // opened by (set after ResetToolState); nullptr: the words of Access
  // itself, the ports or the socket.
  DriveReach (*DescribeReach)() = nullptr;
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

// One fact of how the drive is reached, as the report's access object
// gives it: a number, a text, or none (a text left empty).
struct ReachFact {
  const char* Key = "";  // "io_base", "device"
  bool IsNumber = false;
  uint64_t Number = 0;
  std::string Text;
};
inline ReachFact NumberFact(const char* key, uint64_t number) { return {key, true, number, {}}; }
inline ReachFact TextFact(const char* key, std::string text) {
  return {key, false, 0, std::move(text)};
}

// How the selected drive is reached, in the one wording every screen, the
// report and the notices take from.
struct DriveReach {
  const char* Way = "";  // "ports", "socket services", "pass-through"
  // "1F0h master", "adapter 0, socket 1", "/dev/sdb"; "no device" for a
  // pass-through drive number with no device behind it.
  std::string Location;
  // The device as the screens name it, "/dev/sdb (MODEL)"; empty when the
  // way has none.
  std::string DeviceName;
  // The menu's first line under the banner, and whether an empty line
  // follows it.
  std::string MenuLine;
  bool MenuLineGap = false;
  // The lines of vars that say where the drive is: label and value.
  std::vector<std::pair<const char*, std::string>> Where;
  // The report's facts after the way and the location, in their order.
  std::vector<ReachFact> Facts;
};
DriveReach DescribeDriveReach();

// Gives every field its start-up value and allocates the TransferBuffer the
// first time it is called. The buffer's contents are not cleared.
void ResetToolState();
