#include "core/drive_ways.h"

#include <memory>

#include "access/host_ports.h"
#include "core/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/fault_plan.h"
#include "platform/files/file_checks.h"
#include "platform/files/files.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

// The rows of the ways whose code is a file of its own (its *_access.cpp).
extern const DriveWay kBlockWay;        // --device without SCSI
extern const DriveWay kPassThroughWay;  // --device
extern const DriveWay kScsiReaderWay;   // --device that takes no ATA command

namespace {
// ---- The host's own ports (--host-ports) ---------------------------------

std::unique_ptr<PortBus> hostPorts;

bool HostPortsChosen(const ToolOptions& options) { return options.HostPorts; }

bool OpenHostPortsWay(const ToolOptions&, std::string& error) {
  // hostPorts keeps the ownership, since SetPortBus gets a plain pointer.
  hostPorts = OpenHostPorts(error);
  if (hostPorts == nullptr) return false;
  SetPortBus(hostPorts.get());
  SetSocketServicesDriver(nullptr);
  return true;
}

// ---- The emulated channels and Socket Services substitute ----------------

std::unique_ptr<Emulation> emulation;
EmulationConfig emulationConfig;

// Every run but one that names its devices.
bool NoDeviceNamed(const ToolOptions& options) { return options.Devices.empty(); }

bool OpenEmulation(const ToolOptions&, std::string& error) {
  // Works on a copy, so the fields filled in here do not alter the stored configuration that
  // EmulationWarning reads.
  EmulationConfig config = emulationConfig;
  config.DefaultImagePath = DefaultImagePath();
  config.ReportProblem = WriteErrorLine;
  SetSlowSectorBreak(KeyWaiting);
  emulation = CreateEmulation(config, error);
  if (emulation == nullptr) return false;
  // No data file may be an image in use, by whatever name it is given.
  for (const auto& [device, inode] : emulation->ImageFiles()) ReserveFile(device, inode);
  // Port access and Socket Services access both lead into the one emulation object, so either mode
  // works on the same emulated hardware.
  SetPortBus(&emulation->Bus());
  SetSocketServicesDriver(&emulation->Driver());
  return true;
}

// Only when the emulation is what this run reaches the drive through.
std::string EmulationWarning() {
  if (emulation == nullptr || CurrentPortBus() != &emulation->Bus()) return "";
  return UnreachedDrivesWarning(emulationConfig, Drive.Access);
}

void DiscardEmulatedImages() {
  if (emulation != nullptr) emulation->DiscardCreatedImages();
}

void FlushEmulation() {
  if (emulation != nullptr) emulation->Flush();
}

const DriveWay kHostPortsWay = {"host ports", HostPortsChosen, OpenHostPortsWay, nullptr, nullptr,
                                nullptr,      nullptr,         nullptr,          nullptr};
const DriveWay kEmulationWay = {
    "emulation", NoDeviceNamed,         OpenEmulation,  nullptr, EmulationWarning,
    nullptr,     DiscardEmulatedImages, FlushEmulation, nullptr};

// In the order start-up tries them.
const DriveWay* const kDriveWays[] = {&kBlockWay, &kPassThroughWay, &kScsiReaderWay, &kHostPortsWay,
                                      &kEmulationWay};
}  // namespace

void SetEmulationConfig(const EmulationConfig& config) { emulationConfig = config; }

bool OpenDriveWay(const ToolOptions& options, std::string& error) {
  // A row that fails with no message hands the options over to the next
  // row that is chosen by them.
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    if (!way.Chosen(options)) continue;
    error.clear();
    if (way.Open(options, error)) return true;
    if (!error.empty()) return false;
  }
  if (error.empty()) error = "no way reaches the drive these options name";
  return false;
}

void ApplyDriveWays() {
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    if (way.Apply != nullptr) way.Apply();
  }
}

void WriteDriveWayWarnings(bool flushFirst) {
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    const std::string warning = way.StartupWarning != nullptr ? way.StartupWarning() : "";
    if (warning.empty()) continue;
    if (flushFirst) ConsoleFlush();
    WriteErrorLine("warning: " + warning);
  }
}

void DriveWayNoticesToStandardError() {
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    if (way.NoticesToStandardError != nullptr) way.NoticesToStandardError();
  }
}

void DiscardDriveWays() {
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    if (way.Discard != nullptr) way.Discard();
  }
}

void FinishDriveWays() {
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    if (way.Finish != nullptr) way.Finish();
  }
}

bool DriveWayDriveWentAway() {
  for (const DriveWay* row : kDriveWays) {
    const DriveWay& way = *row;
    if (way.DriveWentAway != nullptr && way.DriveWentAway()) return true;
  }
  return false;
}

void WriteWayNotice(const std::string& line, bool toStandardError) {
  if (toStandardError) {
    ConsoleFlush();
    WriteErrorLine(line);
    return;
  }
  if (ConsoleLineOpen()) ConsoleWriteLine();
  ConsoleWriteLine(line);
}
