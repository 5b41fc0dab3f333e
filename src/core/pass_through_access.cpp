#include "core/pass_through_access.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "access/disk_way.h"
#include "access/pass_through_port_bus.h"
#include "access/pass_through_setup.h"
#include "access/sg_io_endpoint.h"
#include "core/drive_ways.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/kernel_view.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "platform/files/file_checks.h"
#include "platform/files/own_folders.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
// What is known of one connected drive and what has to be undone on it. Its index in opened is the
// drive number. SenseChanged means that the end of the run must write PreviousDescriptorSense
// back.
struct OpenedDevice {
  PassThroughEndpoint* Endpoint = nullptr;  // owned by the bus
  PassThroughDrive Drive;
  bool SenseChanged = false;
  bool PreviousDescriptorSense = false;
  uint8_t StartMultiple = 0;  // IDENTIFY word 59's count at start, 0: none valid
  std::string SenseMarker;    // the file that says D_SENSE is this program's
  bool Finished = false;      // its settings were given back
};

std::unique_ptr<PassThroughPortBus> bus;
bool noticesToStandardError = false;
std::vector<OpenedDevice> opened;
// Drive 0 and 1 as the screens and the report name them, kept from
// ApplyPassThroughSettings; an empty path when there is no such drive.
PassThroughDrive shownDrives[2];
std::string senseMarkerFolder;
std::vector<std::string> whyAtaNotUsed;
std::vector<std::unique_ptr<PassThroughEndpoint>> handedOver;

// A kill -9 gives the program no chance to switch D_SENSE back: a file per
// drive (by serial number) says that this program switched it on, and a
// later start that finds it on and the file there knows whose it is. Empty
// when there is no folder for it.
std::string SenseMarkerOf(const std::string& serial, const std::string& model) {
  if (senseMarkerFolder.empty()) return {};
  // The serial number tells two drives of one model apart; the model is the fallback. Other
  // characters than letters, digits, '-' and '_' become '_', so the name cannot contain a path
  // separator: "AB/12 3" gives "d_sense-AB_12_3".
  std::string name = serial.empty() ? model : serial;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  }
  if (name.empty()) return {};
  return senseMarkerFolder + "/d_sense-" + name;
}

// The marker lives in the tool's own folder and is written by the rule of
// every file: a link planted there is refused, never written through.
void PlaceSenseMarker(const std::string& marker) {
  if (marker.empty()) return;
  int failure = MakeOwnFolders(FolderOf(marker));
  if (failure == 0) failure = WriteDestination(marker, "D_SENSE switched on by vata\n", 0600, true);
  if (failure != 0) {
    WriteErrorLine("cannot write the marker " + marker + ": " + FileErrorText(failure) +
                   "; a run killed before its end cannot be told apart");
  }
}

// Only the tool's own regular file counts as its marker.
bool SenseMarkerPresent(const std::string& marker) {
  if (marker.empty()) return false;
  int refusal = 0;
  const int fd = OpenSource(marker, true, refusal);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Only the tool's own marker goes: another user's link in its place stays.
void RemoveSenseMarker(const std::string& marker) {
  if (SenseMarkerPresent(marker)) unlink(marker.c_str());
}

void Notice(const std::string& line) { WriteWayNotice(line, noticesToStandardError); }

std::string RereadPartitionTable(uint8_t drive) {
  // An empty result means that there is no such pass-through drive and nothing to say.
  if (bus == nullptr || drive >= opened.size()) return {};
  const OpenedDevice& device = opened[drive];
  std::string why;
  if (device.Endpoint->RereadPartitions(why)) {
    return "     The kernel has read the new partition table of " + device.Drive.Path;
  }
  return "     The kernel keeps the old partition table (" + why +
         "): close what uses its partitions, then run blockdev --rereadpt /dev/" +
         (device.Drive.KernelName.empty() ? device.Drive.Path : device.Drive.KernelName);
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  // From 2^30 bytes on the size is given in GiB: 500107862016 gives "465.8 GiB", while 536870912
  // gives "512.0 MiB".
  if (bytes >= (uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  }
  return text;
}
}  // namespace

// Opens all the devices before any is probed. If one fails, the endpoints opened so far are
// released with the local vector, and error holds the message from OpenSgIoDevice.
bool ConnectPassThrough(const std::vector<std::string>& devices, bool othersMayHold,
                        std::string& error) {
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
  for (const std::string& path : devices) {
    endpoints.push_back(OpenSgIoDevice(path, othersMayHold, error));
    if (endpoints.back() == nullptr) return false;
  }
  return ConnectPassThroughEndpoints(std::move(endpoints), devices, error);
}

bool ConnectPassThroughEndpoints(std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints,
                                 const std::vector<std::string>& paths, std::string& error) {
  opened.clear();
  whyAtaNotUsed.clear();
  handedOver.clear();
  endpoints.resize(2);
  // A device that takes no ATA command makes the whole run go by SCSI block
  // commands, each device with its reason (a second one that passes ATA too).
  const size_t drives = std::min<size_t>(paths.size(), 2);
  std::vector<std::string> why(drives), models(drives), serials(drives);
  std::vector<uint8_t> multiples(drives, 0);
  std::vector<bool> only12(drives, false);
  bool handOver = false;
  for (size_t i = 0; i < drives; ++i) {
    std::string refusal;
    ReplyKind kind = ReplyKind::Registers;
    bool twelve = false;
    const bool passes = ProbeAtaDrive(*endpoints[i], models[i], refusal, &multiples[i], &serials[i],
                                      &kind, &twelve);
    only12[i] = twelve;
    if (!passes) {
      why[i] = WhyNoAta(kind);
      if (why[i].empty()) {
        error = paths[i] + ": " + refusal;
        return false;
      }
      handOver = true;
    }
  }
  if (handOver) {
    for (std::string& each : why) {
      if (each.empty()) each = "the other drive of this run takes no ATA command";
    }
    whyAtaNotUsed = why;
    endpoints.resize(drives);
    handedOver = std::move(endpoints);
    error.clear();
    return false;
  }
  for (size_t i = 0; i < drives; ++i) {
    const std::string& model = models[i];
    const std::string& serial = serials[i];
    OpenedDevice device;
    device.StartMultiple = multiples[i];
    device.Drive.Only12 = only12[i];
    device.Endpoint = endpoints[i].get();
    device.Drive.Path = paths[i];
    device.Drive.Model = model;
    device.Drive.KernelName = endpoints[i]->KernelName();
    device.Drive.Transport = endpoints[i]->Transport();
    // Descriptor sense returns every register of a failed command; the
    // device's own setting comes back at the end.
    device.SenseMarker = SenseMarkerOf(serial, model);
    bool previous = false;
    if (ReadDescriptorSense(*endpoints[i], previous)) {
      const bool ours = SenseMarkerPresent(device.SenseMarker);
      if (previous && ours) {
        WriteErrorLine(paths[i] +
                       ": descriptor sense (D_SENSE) was left on by an earlier run that did not "
                       "end (kill -9); it is turned off at the end");
        device.SenseChanged = true;
        device.PreviousDescriptorSense = false;
      } else if (!previous && WriteDescriptorSense(*endpoints[i], true)) {
        device.SenseChanged = true;
        device.PreviousDescriptorSense = false;
        PlaceSenseMarker(device.SenseMarker);
      } else if (!previous && ours) {
        RemoveSenseMarker(device.SenseMarker);
      }
    }
    opened.push_back(device);
  }
  bus = std::make_unique<PassThroughPortBus>(std::move(endpoints[0]), std::move(endpoints[1]));
  bus->SetNotice(Notice);
  bus->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
  for (size_t i = 0; i < drives; ++i) {
    if (only12[i]) bus->PassOnly12(static_cast<int>(i));
  }
  SetPortBus(bus.get());
  SetSocketServicesDriver(nullptr);
  SetPartitionRereadHook(RereadPartitionTable);
  return true;
}

void PassThroughNoticesToStandardError() { noticesToStandardError = true; }

const std::vector<std::string>& WhyAtaNotUsed() { return whyAtaNotUsed; }

std::vector<std::unique_ptr<PassThroughEndpoint>> TakeHandedOverEndpoints() {
  return std::exchange(handedOver, {});
}

void SetSenseMarkerFolder(const std::string& folder) { senseMarkerFolder = folder; }

void DisconnectPassThrough() {
  // Detaches the bus before it is destroyed, but leaves a different bus alone if one has been
  // installed since. The hook goes too, and opened is cleared while its endpoint pointers are
  // still valid.
  if (CurrentPortBus() == bus.get()) SetPortBus(nullptr);
  SetPartitionRereadHook(nullptr);
  opened.clear();
  bus.reset();
}

bool PassThroughConnected() { return bus != nullptr; }

bool PassThroughDriveWentAway() {
  return bus != nullptr && (bus->DriveGone(0) || bus->DriveGone(1));
}

namespace {
std::string OrNone(const std::string& text, const char* none) { return text.empty() ? none : text; }

DriveReach DescribePassThroughReach() {
  DriveReach reach;
  reach.Way = "pass-through";
  const PassThroughDrive& device = shownDrives[Drive.DriveNumber & 1];
  if (device.Path.empty()) {
    reach.Location = "no device";
  } else {
    reach.Location = device.Path;
    reach.DeviceName = device.Path + " (" + OrNone(device.Model, "no model") + ")";
  }
  reach.MenuLine = std::string(" ATA Pass-Through") + (device.Only12 ? " (12)" : "") + ", Drive " +
                   std::to_string(Drive.DriveNumber) + ", " + OrNone(reach.DeviceName, "no device");
  reach.Where = {{"Device     : ", OrNone(reach.DeviceName, "none")},
                 {"Drive      : ", std::to_string(Drive.DriveNumber)}};
  if (device.Only12) {
    reach.Where.push_back({"Commands   : ",
                           "ATA PASS-THROUGH (12): the bridge passes no (16), "
                           "so no 48-bit command"});
  }
  reach.Facts = {
      NumberFact("drive", Drive.DriveNumber),
      TextFact("device", device.Path),
      TextFact("kernel_name", device.KernelName),
      TextFact("transport", device.Transport),
      TextFact("way", device.Path.empty()         ? ""
                      : device.Transport == "ata" ? "ATA pass-through"
                                                  : "ATA through a bridge"),
      TextFact("reader", device.KernelName.empty() ? "" : ReaderOfDisk(device.KernelName))};
  return reach;
}
}  // namespace

void ApplyPassThroughSettings() {
  if (bus == nullptr) return;
  Drive.Access = DriveAccess::Ports;
  Drive.IoBase = PassThroughPortBus::kBase;
  Drive.DescribeReach = DescribePassThroughReach;
  Drive.WayResetsDrive = true;
  for (size_t i = 0; i < 2; ++i)
    shownDrives[i] = i < opened.size() ? opened[i].Drive : PassThroughDrive();
}

// Each device gets back what the program changed on it: the sense format
// and the multiple count (READ/WRITE MULTIPLE of the next program, and the
// kernel's own, take the block size from it). What cannot come back is
// said in one line per device.
void FinishPassThrough() {
  for (size_t i = 0; i < opened.size(); ++i) {
    OpenedDevice& device = opened[i];
    if (device.Finished) continue;
    device.Finished = true;
    const int drive = static_cast<int>(i);
    const bool gone = bus != nullptr && bus->DriveGone(drive);
    std::vector<std::string> kept;
    if (bus != nullptr && bus->MultipleChanged(drive) &&
        (gone ||
         !WriteMultipleCount(*device.Endpoint, device.StartMultiple, device.Drive.Only12))) {
      kept.push_back("multiple count " + std::to_string(device.StartMultiple));
    }
    if (device.SenseChanged) {
      if (gone || !WriteDescriptorSense(*device.Endpoint, device.PreviousDescriptorSense)) {
        kept.push_back(std::string("descriptor sense (D_SENSE) ") +
                       (device.PreviousDescriptorSense ? "on" : "off"));
      } else {
        RemoveSenseMarker(device.SenseMarker);
      }
    }
    device.SenseChanged = false;
    if (kept.empty()) continue;
    std::string line = device.Drive.Path + ": could not be given back";
    if (gone) line += " (the device is gone)";
    line += ": ";
    for (size_t k = 0; k < kept.size(); ++k) line += (k == 0 ? "" : ", ") + kept[k];
    ConsoleFlush();
    WriteErrorLine(line);
  }
}

int ListPassThroughDevices() {
  const std::vector<ListedDisk> disks = ListDisks();
  std::printf("%-10s %10s  %-20s %-9s %-14s %-11s %-5s %s\n", "DEVICE", "SIZE", "MODEL",
              "TRANSPORT", "PLACE", "SLOT", "CARD", "WAY");
  for (const ListedDisk& disk : disks) {
    std::printf("%-10s %10s  %-20s %-9s %-14s %-11s %-5s %s\n", disk.Path.c_str(),
                SizeText(disk.Bytes).c_str(), disk.Model.empty() ? "-" : disk.Model.c_str(),
                disk.Transport.c_str(), disk.Place.c_str(), disk.Slot.c_str(), disk.Card.c_str(),
                disk.Way.c_str());
  }
  if (disks.empty()) std::printf("(the kernel shows no disks)\n");
  if (std::ferror(stdout) == 0 && std::fflush(stdout) == 0) return kExitNormal;
  WriteOutputFailureLine(errno);
  return kExitOutputFailed;
}

namespace {
bool PassThroughChosen(const ToolOptions& options) { return !options.Devices.empty(); }

bool OpenPassThrough(const ToolOptions& options, std::string& error) {
  // The folder must be known before connecting, as SenseMarkerOf returns no name without it.
  SetSenseMarkerFolder(std::filesystem::path(DefaultImagePath()).parent_path() / "devices");
  return ConnectPassThrough(options.Devices, options.OthersMayHold, error);
}
}  // namespace

// The way of --device; drive_ways.cpp names it in its table.
extern const DriveWay kPassThroughWay;
// A const object at namespace scope is local to its source file by default; the extern declaration
// before it lets another file refer to it. The values follow the field order of DriveWay, and the
// two nullptr entries are the start-up warning and the discard step, which this way does not have.
const DriveWay kPassThroughWay = {"pass-through",
                                  PassThroughChosen,
                                  OpenPassThrough,
                                  ApplyPassThroughSettings,
                                  nullptr,
                                  PassThroughNoticesToStandardError,
                                  nullptr,
                                  FinishPassThrough,
                                  PassThroughDriveWentAway};
