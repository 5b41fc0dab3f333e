// The command-line options of vata: the three start-up settings of the tool
// and the hardware it runs against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/report_files.h"

// The emulated hardware as the options give it; the --drive values are read
// when the hardware is made.
struct HardwareOptions {
  std::vector<std::string> Drives;      // LOCATION=IMAGE[,KEY=VALUE]... as given
  std::vector<std::string> DriveTyped;  // each one's option as typed (--drive, --dr, ...)
  bool SocketServicesInstalled = true;
  int Adapters = 1;
  int SocketsPerAdapter = 2;

  bool operator==(const HardwareOptions&) const = default;
};

struct ToolOptions {
  bool CommandMode = false;
  uint8_t AccessMode = 1;  // 1 Socket Services, 0 direct ports
  std::string StartupScript;
  bool HostPorts = false;  // the host's real ports instead of emulated channels
  HardwareOptions Emulation;
  bool LockPatternGiven = false;
  uint8_t LockPattern[5] = {};
  // Files the surface test writes: its JSON report, the sectors it could
  // not repair, its map.
  ReportFiles Reports;
  bool ShowHelp = false;
  bool ShowVersion = false;
  // One-shot use: command lines run as a script before the program ends, and
  // the IDENTIFY data printed for another program to read.
  std::vector<std::string> ExecuteLines;
  bool PrintIdentify = false;
  int IdentifyForm = 0;  // kIdentifyRaw, kIdentifyText or kIdentifyJson
  // --health[=FORM]: the card's SMART health printed, then the end.
  bool PrintHealth = false;
  int HealthForm = 0;  // kHealthText or kHealthJson
  // Real drives through the kernel's ATA pass-through: drive 0, drive 1.
  std::vector<std::string> Devices;
  bool OthersMayHold = false;  // a --device other processes hold is opened all the same
  bool ListDevices = false;
  bool AccessGiven = false;  // --access was given
  // --surface-test[=MODE]: the surface test without the menu, then the end.
  bool SurfaceTest = false;
  int SurfaceMode = 0;  // 0 verify, 1 read, 2 write, 3 nondestructive
  bool DestroyData = false;
  bool Repair = false;
  // --recovered-defective: recovered sectors count as defective for the
  // exit code.
  bool RecoveredDefective = false;
  // --zone-size: the surface test's zones in sectors; 0: 1 % of the card.
  uint64_t ZoneSectors = 0;
  int Batch = 0;  // sectors per command; 0: the default
  bool Quiet = false;
  // --block-size: the unit of the bad-sector list in bytes.
  int BlockSize = 512;
  // --first-sector, --last-sector: the sectors the surface test, a backup
  // or a restore covers (the whole card without them).
  bool FirstSectorGiven = false, LastSectorGiven = false;
  uint64_t FirstSector = 0, LastSector = 0;
  // --resume=REPORT: the surface test goes on where the report's stopped.
  std::string ResumeReport;
  // --progress: kProgressByTerminal, kProgressLines, kProgressBar, kProgressNone.
  int Progress = 0;
  // --backup=FILE, --restore=FILE: the card's sectors copied into a file, or
  // a file's onto the card; --force-size lets a restore take a file whose
  // size is not that of the sectors it covers.
  std::string BackupFile, RestoreFile;
  bool ForceSize = false;
  // --probe-capacity: whether the card stores every sector it announces;
  // --probe-report=FILE: its verdict as JSON.
  bool ProbeCapacity = false;
  std::string ProbeReport;
  // --make-honest: a card found to store fewer sectors than it announces is
  // partitioned to its real edge.
  bool MakeHonest = false;

  bool operator==(const ToolOptions&) const = default;
};

constexpr int kProgressByTerminal = 0;  // a bar on a terminal, lines elsewhere
constexpr int kProgressLines = 1;
constexpr int kProgressBar = 2;
constexpr int kProgressNone = 3;

// --identify[=FORM]: the 256 words as hexadecimal text (what decoders of
// IDENTIFY data read), the drive information as the id command shows it, or
// a JSON object.
constexpr int kIdentifyRaw = 0;
constexpr int kIdentifyText = 1;
constexpr int kIdentifyJson = 2;

constexpr int kHealthText = 0;
constexpr int kHealthJson = 1;

constexpr int kSurfaceModeVerify = 0;
constexpr int kSurfaceModeRead = 1;
constexpr int kSurfaceModeWrite = 2;
constexpr int kSurfaceModeNondestructive = 3;
constexpr int kDefaultSurfaceBatch = 256;
constexpr int kMaxSurfaceBatchOption = 65536;

// The check of one --drive value, which the start-up code gives: the emulator
// knows the locations and keys. Without one every value is taken as typed.
using DriveValueCheck = bool (*)(const std::string& value, std::string& error);
void SetDriveValueCheck(DriveValueCheck check);

// Reads argv into options (GNU style: "--opt=value" and "--opt value", "--"
// ends the options, at most one positional argument). False with a message
// for the user in error.
bool ParseOptions(int argc, char** argv, ToolOptions& options, std::string& error);

// The command line that gives these options again: each row's option as
// its writer gives it (long names, "--NAME=VALUE"), then "--" and the
// start-up script when there is one. ParseOptions of it gives options back.
std::vector<std::string> OptionArguments(const ToolOptions& options);

// The text --help prints.
std::string OptionsUsage();

// message about the option fullName, with the option named as the user typed
// it (an abbreviation such as --dr).
std::string NamedAsTyped(const std::string& message, const std::string& fullName,
                         const std::string& typed);
