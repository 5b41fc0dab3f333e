/*
 * Chooses one way of reaching a drive and routes the program's start-up, warning and shutdown
 * steps through a table of function pointers. OpenDriveWay stops at the first row whose condition
 * holds. The other loops visit rows whether or not they were opened, so a row's functions must
 * cope with having nothing open. The emulation copies its configuration when it opens, so
 * SetEmulationConfig has to come before OpenDriveWay.
 */
#include "core/drive_ways.h"

#include <filesystem>
#include <memory>

#include "access/host_ports.h"
#include "core/drive_reach.h"
#include "core/pass_through_access.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/tool_state.h"
#include "emu/fault_plan.h"
#include "platform/files/file_checks.h"
#include "platform/files/files.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
// ---- The kernel's pass-through (--device) --------------------------------

bool PassThroughChosen(const ToolOptions& options) { return !options.Devices.empty(); }

bool OpenPassThrough(const ToolOptions& options, std::string& error) {
  // Set before connecting, because the marker names are built while the drives are probed. An
  // image path of /a/b.img gives the folder /a/devices.
  SetSenseMarkerFolder(std::filesystem::path(DefaultImagePath()).parent_path() / "devices");
  return ConnectPassThrough(options.Devices, options.OthersMayHold, error);
}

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

bool Always(const ToolOptions&) { return true; }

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

std::string EmulationWarning() {
  // A null emulation means that another way was opened or none at all, and then the emulated
  // locations do not matter.
  return emulation != nullptr ? UnreachedDrivesWarning(emulationConfig, Tool.Access) : "";
}

void DiscardEmulatedImages() {
  if (emulation != nullptr) emulation->DiscardCreatedImages();
}

void FlushEmulation() {
  if (emulation != nullptr) emulation->Flush();
}

// The order decides: Always accepts any options, so a row placed after the emulation could not be
// chosen. When both devices and host ports are given, pass-through wins.
const DriveWay kDriveWays[] = {
    {"pass-through", PassThroughChosen, OpenPassThrough, ApplyPassThroughSettings, nullptr,
     PassThroughNoticesToStandardError, nullptr, FinishPassThrough, PassThroughDriveWentAway},
    {"host ports", HostPortsChosen, OpenHostPortsWay, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"emulation", Always, OpenEmulation, nullptr, EmulationWarning, nullptr, DiscardEmulatedImages,
     FlushEmulation, nullptr},
};
}  // namespace

void SetEmulationConfig(const EmulationConfig& config) { emulationConfig = config; }

bool OpenDriveWay(const ToolOptions& options, std::string& error) {
  for (const DriveWay& way : kDriveWays) {
    if (way.Chosen(options)) return way.Open(options, error);
  }
  return false;
}

void ApplyDriveWays() {
  for (const DriveWay& way : kDriveWays) {
    if (way.Apply != nullptr) way.Apply();
  }
}

void WriteDriveWayWarnings(bool flushFirst) {
  for (const DriveWay& way : kDriveWays) {
    const std::string warning = way.StartupWarning != nullptr ? way.StartupWarning() : "";
    if (warning.empty()) continue;
    // Pushes out pending console text first, so that the warning appears after it.
    if (flushFirst) ConsoleFlush();
    WriteErrorLine("warning: " + warning);
  }
}

void DriveWayNoticesToStandardError() {
  for (const DriveWay& way : kDriveWays) {
    if (way.NoticesToStandardError != nullptr) way.NoticesToStandardError();
  }
}

void DiscardDriveWays() {
  for (const DriveWay& way : kDriveWays) {
    if (way.Discard != nullptr) way.Discard();
  }
}

void FinishDriveWays() {
  for (const DriveWay& way : kDriveWays) {
    if (way.Finish != nullptr) way.Finish();
  }
}

bool DriveWayDriveWentAway() {
  // The search ends at the first row that reports a loss; rows without this check are passed over.
  for (const DriveWay& way : kDriveWays) {
    if (way.DriveWentAway != nullptr && way.DriveWentAway()) return true;
  }
  return false;
}
