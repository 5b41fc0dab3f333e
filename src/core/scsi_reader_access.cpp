#include "core/scsi_reader_access.h"

#include <utility>

#include "access/block_command_port_bus.h"
#include "access/reader_identify.h"
#include "access/scsi_block_device.h"
#include "core/drive_ways.h"
#include "core/pass_through_access.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/kernel_view.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
struct Reader {
  std::string Path;
  std::string KernelName, Transport;
  std::string Why;                    // why ATA commands do not reach it
  ScsiBlockDevice* Device = nullptr;  // owned by the bus
};

std::unique_ptr<BlockCommandPortBus> bus;
std::vector<Reader> readers;
bool noticesToStandardError = false;
bool finished = false;

void Notice(const std::string& line) { WriteWayNotice(line, noticesToStandardError); }

std::string RereadPartitionTable(uint8_t drive) {
  if (bus == nullptr || drive >= readers.size()) return {};
  const Reader& reader = readers[drive];
  std::string why;
  if (reader.Device->Endpoint().RereadPartitions(why))
    return "     The kernel has read the new partition table of " + reader.Path;
  return "     The kernel keeps the old partition table (" + why +
         "): close what uses its partitions, then run blockdev --rereadpt /dev/" +
         (reader.KernelName.empty() ? reader.Path : reader.KernelName);
}

std::string Joined(const BlockIdentity& identity) {
  std::string text;
  for (const std::string* part : {&identity.Vendor, &identity.Product, &identity.Revision}) {
    if (part->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *part;
  }
  return text;
}

// The menu's line: short words for why ATA is not used.
const char* ShortWhy(const std::string& why) {
  if (why.find("invalid opcode") != std::string::npos) return "no ATA: invalid opcode";
  if (why.find("kernel") != std::string::npos) return "no ATA: blocked by the kernel";
  if (why.find("registers") != std::string::npos) return "no ATA: no registers";
  return "no ATA";
}

DriveReach DescribeScsiReach() {
  DriveReach reach;
  reach.Way = "SCSI";
  const int number = Drive.DriveNumber & 1;
  const bool present = static_cast<size_t>(number) < readers.size() && bus != nullptr;
  const Reader none;
  const Reader& reader = present ? readers[number] : none;
  const BlockIdentity identity = present ? bus->Identity(number) : BlockIdentity();
  const std::string joined = Joined(identity);
  if (!present) {
    reach.Location = "no device";
  } else {
    reach.Location = reader.Path;
    reach.DeviceName = reader.Path + " (" + ReaderModel(identity) + ")";
  }
  reach.MenuLine = " SCSI reader, Drive " + std::to_string(Drive.DriveNumber) + ", " +
                   (present ? reader.Path + " " + (joined.empty() ? "" : joined + " ") + "(" +
                                  ShortWhy(reader.Why) + ")"
                            : std::string("no device"));
  reach.Where = {{"Device     : ", reach.DeviceName.empty() ? "none" : reach.DeviceName},
                 {"Drive      : ", std::to_string(Drive.DriveNumber)}};
  if (present) {
    reach.Where.push_back({"Way        : ", "SCSI block commands: " + reader.Why});
    reach.Where.push_back(
        {"Reader     : ", (joined.empty() ? std::string("no name") : joined) +
                              (identity.Serial.empty() ? "" : ", serial " + identity.Serial)});
    reach.Where.push_back(
        {"Identity   : ", "IDENTIFY is made from what the reader tells, not the card's"});
    reach.IdentityNote = "from the reader (" + (joined.empty() ? std::string("no name") : joined) +
                         "), not the card";
  }
  reach.Facts = {NumberFact("drive", Drive.DriveNumber),
                 TextFact("device", reader.Path),
                 TextFact("kernel_name", reader.KernelName),
                 TextFact("transport", reader.Transport),
                 TextFact("way", "SCSI"),
                 TextFact("reader", joined),
                 TextFact("why_not_ata", reader.Why)};
  return reach;
}
}  // namespace

bool ConnectScsiReaders(std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints,
                        const std::vector<std::string>& paths, const std::vector<std::string>& why,
                        std::string& error) {
  readers.clear();
  finished = false;
  std::unique_ptr<BlockDevice> devices[2];
  for (size_t i = 0; i < endpoints.size() && i < 2; ++i) {
    Reader reader;
    reader.Path = paths[i];
    reader.Why = i < why.size() ? why[i] : "";
    reader.KernelName = endpoints[i]->KernelName();
    reader.Transport = endpoints[i]->Transport();
    auto device = std::make_unique<ScsiBlockDevice>(std::move(endpoints[i]));
    device->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
    device->SetNotice(Notice);
    reader.Device = device.get();
    devices[i] = std::move(device);
    readers.push_back(reader);
  }
  auto made = std::make_unique<BlockCommandPortBus>(std::move(devices[0]), std::move(devices[1]));
  for (size_t i = 0; i < readers.size(); ++i) {
    const BlockResult identified = made->IdentifyDrive(static_cast<int>(i));
    if (identified.Outcome == BlockOutcome::Done) continue;
    error = readers[i].Path + ": " + readers[i].Why + "; " +
            (identified.Outcome == BlockOutcome::NotReady
                 ? "the reader has no card in it (" + identified.Detail + ")"
                 : "the reader did not tell its capacity (" + identified.Detail + ")") +
            "; it is not used";
    readers.clear();
    return false;
  }
  bus = std::move(made);
  bus->SetNotice(Notice);
  SetPortBus(bus.get());
  SetSocketServicesDriver(nullptr);
  SetPartitionRereadHook(RereadPartitionTable);
  return true;
}

void DisconnectScsiReaders() {
  if (CurrentPortBus() == bus.get()) SetPortBus(nullptr);
  SetPartitionRereadHook(nullptr);
  readers.clear();
  bus.reset();
}

bool ScsiReadersConnected() { return bus != nullptr; }

void ApplyScsiReaderSettings() {
  if (bus == nullptr) return;
  Drive.Access = DriveAccess::Ports;
  Drive.IoBase = BlockCommandPortBus::kBase;
  Drive.DescribeReach = DescribeScsiReach;
  Drive.WayResetsDrive = true;
}

void FinishScsiReaders() {
  if (bus == nullptr || finished) return;
  finished = true;
  for (size_t i = 0; i < readers.size(); ++i) {
    if (bus->DriveGone(static_cast<int>(i))) continue;
    const BlockResult flushed = readers[i].Device->Flush();
    if (flushed.Outcome == BlockOutcome::Done || flushed.Outcome == BlockOutcome::Refused) continue;
    ConsoleFlush();
    WriteErrorLine(readers[i].Path + ": the reader's cache could not be written back (" +
                   flushed.Detail + ")");
  }
}

bool ScsiReaderDriveWentAway() {
  return bus != nullptr && (bus->DriveGone(0) || bus->DriveGone(1));
}

namespace {
bool ScsiReaderChosen(const ToolOptions& options) { return !options.Devices.empty(); }

// The pass-through's row, tried first, hands over the devices that take no
// ATA command, still open, with the reason for each.
bool OpenScsiReaders(const ToolOptions& options, std::string& error) {
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints = TakeHandedOverEndpoints();
  if (endpoints.empty()) {
    error = "no device was handed over by the pass-through";
    return false;
  }
  return ConnectScsiReaders(std::move(endpoints), options.Devices, WhyAtaNotUsed(), error);
}

void ScsiNoticesToStandardError() { noticesToStandardError = true; }
}  // namespace

// The way of a --device that takes no ATA command; drive_ways.cpp names it
// in its table after the pass-through's row.
extern const DriveWay kScsiReaderWay;
const DriveWay kScsiReaderWay = {"SCSI reader",
                                 ScsiReaderChosen,
                                 OpenScsiReaders,
                                 ApplyScsiReaderSettings,
                                 nullptr,
                                 ScsiNoticesToStandardError,
                                 nullptr,
                                 FinishScsiReaders,
                                 ScsiReaderDriveWentAway};
