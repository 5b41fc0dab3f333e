#include "access/pass_through_port_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "access/pass_through_cdb.h"
#include "standard/ata_codes.h"

namespace {
// ERR with every error bit: the command did not come back, shown as the
// tool's "Timeout".
constexpr uint8_t kErrorLost = 0xFF;
constexpr uint8_t kDataRequest = StatusDRDY | StatusDSC | StatusDRQ;
constexpr uint16_t kResetUnlockPort = 0x1F4;
constexpr uint16_t kResetUnlockWord = 0xFFF0;
constexpr uint32_t kBlockDeviceFloorMs = 7000;
constexpr uint32_t kLongestTimeoutMs = 3600000;

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", value & 0xFFFF);
  return text;
}

std::string Named(const AtaCommandProtocol& command) {
  return std::string(command.Name) + " (" + Hex2(command.Code) + ")";
}
}  // namespace

PassThroughPortBus::PassThroughPortBus(std::unique_ptr<PassThroughEndpoint> drive0,
                                       std::unique_ptr<PassThroughEndpoint> drive1) {
  drives_[0].Endpoint = std::move(drive0);
  drives_[1].Endpoint = std::move(drive1);
}

void PassThroughPortBus::Notice(const std::string& line) {
  if (notice_) notice_(line);
}

PassThroughPortBus::Drive* PassThroughPortBus::Selected() {
  Drive& drive = drives_[(shown_.Device >> 4) & 1];
  return drive.Endpoint != nullptr ? &drive : nullptr;
}

bool PassThroughPortBus::SelectedDriveGone() {
  const Drive* drive = Selected();
  return drive != nullptr && drive->Gone;
}

uint32_t PassThroughPortBus::TimeoutMs() const {
  const int64_t wanted = timeoutSource_ ? timeoutSource_() : 0;
  return static_cast<uint32_t>(std::clamp<int64_t>(wanted, kBlockDeviceFloorMs, kLongestTimeoutMs));
}

uint8_t PassThroughPortBus::Status(bool fromAltStatus) {
  // A selected position with no drive reads 00h, as on a cable with one drive.
  if (Selected() == nullptr) return 0x00;
  if (busyOnce_ && !fromAltStatus) {
    busyOnce_ = false;
    return StatusBSY;
  }
  return shown_.Command;
}

uint8_t PassThroughPortBus::InByte(uint16_t port) {
  const bool hob = (control_ & kControlHob) != 0;
  switch (port) {
    case kBase + 1:
      return shown_.Features;
    case kBase + 2:
      return hob ? shown_.HobCount : shown_.Count;
    case kBase + 3:
      return hob ? shown_.HobSector : shown_.Sector;
    case kBase + 4:
      return hob ? shown_.HobCylinderLow : shown_.CylinderLow;
    case kBase + 5:
      return hob ? shown_.HobCylinderHigh : shown_.CylinderHigh;
    case kBase + 6:
      return shown_.Device;
    case kBase + 7:
      return Status(false);
    case kControl:
      return Status(true);
    default:
      break;
  }
  if (refusedPort_ != port) {
    refusedPort_ = port;
    Notice("Port " + Hex4(port) + " is not reachable through the pass-through: it reads FFh");
  }
  return 0xFF;
}

uint16_t PassThroughPortBus::InWord(uint16_t port) {
  if (port != kBase)
    return static_cast<uint16_t>(InByte(port) | InByte(static_cast<uint16_t>(port + 1)) << 8);
  if (phase_ != Phase::DataIn || position_ + 2 > goodBytes_) {
    if (!outOfPhaseNoticed_ && !resetUnlocked_) {
      outOfPhaseNoticed_ = true;
      Notice("The drive has no data to read: nothing was moved");
    }
    return 0;
  }
  const uint16_t word = static_cast<uint16_t>(data_[position_] | data_[position_ + 1] << 8);
  position_ += 2;
  if (position_ >= goodBytes_) {
    shown_.Command = statusAfterData_;
    phase_ = Phase::Idle;
  }
  return word;
}

// The data of one request moves as one copy; the word that ends it goes
// through InWord, which closes the data phase.
void PassThroughPortBus::InWords(uint16_t port, uint8_t* bytes, size_t count) {
  if (port == kBase && phase_ == Phase::DataIn && count > 0) {
    const size_t whole = std::min(count - 1, (goodBytes_ - position_) / 2 - 1);
    std::memcpy(bytes, data_.data() + position_, 2 * whole);
    position_ += 2 * whole;
    bytes += 2 * whole;
    count -= whole;
  }
  PortBus::InWords(port, bytes, count);
}

void PassThroughPortBus::OutWords(uint16_t port, const uint8_t* bytes, size_t count) {
  if (port == kBase && phase_ == Phase::DataOut && count > 0) {
    const size_t whole = std::min(count - 1, (data_.size() - position_) / 2 - 1);
    std::memcpy(data_.data() + position_, bytes, 2 * whole);
    position_ += 2 * whole;
    bytes += 2 * whole;
    count -= whole;
  }
  PortBus::OutWords(port, bytes, count);
}

void PassThroughPortBus::OutByte(uint16_t port, uint8_t value) {
  resetUnlocked_ = false;
  if (port > kBase && port <= kBase + 7) {
    WriteTaskRegister(static_cast<uint16_t>(port - kBase), value);
    return;
  }
  if (port == kControl) {
    const bool rising = (value & ControlSRST) != 0 && (control_ & ControlSRST) == 0;
    control_ = value;
    if (rising) ResetLink(false);
    return;
  }
  if (refusedPort_ != port) {
    refusedPort_ = port;
    Notice("Port " + Hex4(port) +
           " is not reachable through the pass-through: nothing was written");
  }
}

void PassThroughPortBus::OutWord(uint16_t port, uint16_t value) {
  if (port == kResetUnlockPort && value == kResetUnlockWord) {
    // The port reset sequence opens with this word; its next data write
    // with bit 0 set is the reset itself.
    WriteTaskRegister(4, static_cast<uint8_t>(value));
    WriteTaskRegister(5, static_cast<uint8_t>(value >> 8));
    resetUnlocked_ = true;
    resetDone_ = false;
    return;
  }
  if (port != kBase) {
    OutByte(port, static_cast<uint8_t>(value));
    OutByte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    return;
  }
  if (phase_ != Phase::DataOut) {
    if (resetUnlocked_) {
      if (!resetDone_ && (value & 1) != 0) {
        resetDone_ = true;
        ResetLink(true);
      }
      return;
    }
    if (!outOfPhaseNoticed_) {
      outOfPhaseNoticed_ = true;
      Notice("The drive takes data only during a write command: nothing was sent");
    }
    return;
  }
  data_[position_] = static_cast<uint8_t>(value);
  data_[position_ + 1] = static_cast<uint8_t>(value >> 8);
  position_ += 2;
  if (position_ < data_.size()) return;
  phase_ = Phase::Idle;
  if (Drive* drive = Selected()) Send(*drive, *command_);
}

// Registers 1 to 6 are written by the task file's one rule (the previous
// content of 1 to 5 kept as the high half a 48-bit command sends) and 2 to
// 6 then read back as written; register 1 reads as the error register. A
// write clears HOB.
void PassThroughPortBus::WriteTaskRegister(uint16_t offset, uint8_t value) {
  control_ = static_cast<uint8_t>(control_ & ~kControlHob);
  if (offset == 7) {
    StartCommand(value);
    return;
  }
  if (::WriteTaskRegister(written_, offset, value)) CopyTaskRegister(shown_, written_, offset);
}

void PassThroughPortBus::Refuse(const std::string& line) {
  if (!quietRefusals_) Notice(line);
  shown_.Command = StatusDRDY | StatusDSC | StatusERR;
  shown_.Features = ErrorABRT;
}

void PassThroughPortBus::ShowLost(const std::string& line) {
  Notice(line);
  lost_ = true;
  shown_.Command = StatusERR;
  shown_.Features = kErrorLost;
}

void PassThroughPortBus::StartCommand(uint8_t code) {
  // The area set for DMA serves this command and no later one, so memory
  // handed over once is never touched by a command written afterwards.
  const std::span<uint8_t> dmaArea = std::exchange(dmaArea_, {});
  written_.Command = code;
  phase_ = Phase::Idle;
  position_ = goodBytes_ = 0;
  outOfPhaseNoticed_ = false;
  resetUnlocked_ = false;
  lost_ = false;
  Drive* drive = Selected();
  if (drive == nullptr) return;  // no drive answers: the status stays 00h
  if (drive->Gone) {
    // Said once when it was found; every later command fails at once.
    shown_.Command = StatusERR;
    shown_.Features = kErrorLost;
    return;
  }
  const AtaCommandProtocol* command = FindAtaCommandForm(code, written_.Features);
  if (command == nullptr) {
    Refuse("Command " + Hex2(code) +
           " is not one the pass-through knows how to send: nothing was sent");
    return;
  }
  command_ = command;
  if (IsDma(command->Protocol)) {
    const uint32_t bytes = DataBytes(*command, written_.Count, written_.HobCount);
    if (dmaArea.size() != bytes) {
      Refuse(Named(*command) + " not sent: " +
             (dmaArea.empty() ? std::string("no memory was set up for its data (rdma and wdma do)")
                              : "the memory set up for it holds " + std::to_string(dmaArea.size()) +
                                    " bytes, the command moves " + std::to_string(bytes)));
      return;
    }
    Send(*drive, *command, dmaArea);
    return;
  }
  if (command->Protocol == AtaProtocol::PioDataOut) {
    data_.assign(DataBytes(*command, written_.Count, written_.HobCount), 0);
    phase_ = Phase::DataOut;
    shown_.Command = kDataRequest;
    return;
  }
  Send(*drive, *command);
}

uint8_t PassThroughPortBus::MultipleBlockSize(uint8_t own) {
  Drive* drive = Selected();
  if (drive == nullptr || own == 0) return 0;
  if ((!drive->KernelMultiple || !drive->DriveMultiple) && !ReadKernelView(*drive)) return 0;
  return *drive->KernelMultiple == own && drive->DriveMultiple.value_or(0) == own ? own : 0;
}

bool PassThroughPortBus::ReadKernelView(Drive& drive) {
  std::vector<uint8_t> words(512);
  AtaTaskRegisters identify;
  identify.Device = written_.Device;
  identify.Command = kIdentify;
  PassThroughRequest request;
  request.Cdb = BuildAtaCdb(identify, AtaProtocol::PioDataIn);
  if (drive.Only12) request.Cdb = AtaCdb12Of(request.Cdb);
  request.Direction = TransferDirection::FromDevice;
  request.Data = words;
  request.TimeoutMs = TimeoutMs();
  const DecodedReply decoded = DecodeReply(drive.Endpoint->Send(request));
  if (decoded.Kind != ReplyKind::Registers || (decoded.Registers.Command & StatusERR) != 0)
    return false;
  LearnIdentify(drive, words.data());
  return true;
}

// The kernel's block size is the one it took when it probed the drive (or
// reset it), so only the first IDENTIFY after those counts for it; the
// drive's own setting is what IDENTIFY says now.
void PassThroughPortBus::LearnIdentify(Drive& drive, const uint8_t* words) {
  std::string identity(reinterpret_cast<const char*>(words) + 20, 20);
  identity += std::to_string(IdentifyLbaSectors(words));
  if (drive.Identity.empty()) drive.Identity = identity;
  const uint16_t word59 = IdentifyWord(words, 59);
  if (!drive.KernelMultiple) drive.KernelMultiple = KernelMultipleBlock(words);
  drive.DriveMultiple = static_cast<uint8_t>((word59 & 0x100) != 0 ? word59 & 0xFF : 0);
}

// The kernel moves READ/WRITE MULTIPLE data in blocks of its own size, taken
// from IDENTIFY, whatever the command block says. When the drive uses
// another, the data land in the wrong places, so such a command is not sent.
bool PassThroughPortBus::MultipleAllowed(Drive& drive, const AtaCommandProtocol& command,
                                         uint8_t& blockSize) {
  if ((!drive.KernelMultiple || !drive.DriveMultiple) && !ReadKernelView(drive)) {
    Refuse(Named(command) +
           " not sent: the drive's IDENTIFY data, which the kernel's block size comes from, could "
           "not be read");
    return false;
  }
  const uint8_t kernel = *drive.KernelMultiple;
  const uint8_t own = drive.DriveMultiple.value_or(0);
  if (kernel == 0) {
    Refuse(Named(command) +
           " not sent: the kernel has no multiple block size for this drive (IDENTIFY word 59), so "
           "it refuses the command");
    return false;
  }
  if (own != kernel) {
    Refuse(Named(command) + " not sent: the drive's multiple count is " + std::to_string(own) +
           " but the kernel moves blocks of " + std::to_string(kernel) +
           " sectors (IDENTIFY word 59), which would put data in the wrong places");
    return false;
  }
  blockSize = kernel;
  return true;
}

void PassThroughPortBus::Send(Drive& drive, const AtaCommandProtocol& command,
                              std::span<uint8_t> dmaData) {
  if (drive.Only12 && command.Extended) {
    Refuse(Named(command) +
           " not sent: the bridge passes ATA PASS-THROUGH (12) only, which carries no 48-bit "
           "command");
    return;
  }
  uint8_t blockSize = 0;
  if (command.Multiple && !MultipleAllowed(drive, command, blockSize)) return;
  // The kernel's view must be known before the drive's setting changes.
  if (command.Code == kSetMultiple && !drive.KernelMultiple) ReadKernelView(drive);
  if (command.Protocol == AtaProtocol::PioDataIn)
    data_.assign(DataBytes(command, written_.Count, written_.HobCount), 0);
  PassThroughRequest request;
  request.Cdb = BuildAtaCdb(written_, command.Protocol, blockSize, command.Extended);
  if (drive.Only12) request.Cdb = AtaCdb12Of(request.Cdb);
  request.Direction = MovesDataIn(command.Protocol)    ? TransferDirection::FromDevice
                      : MovesDataOut(command.Protocol) ? TransferDirection::ToDevice
                                                       : TransferDirection::None;
  if (request.Direction != TransferDirection::None)
    request.Data = IsDma(command.Protocol) ? dmaData : std::span<uint8_t>(data_);
  request.TimeoutMs = TimeoutMs();
  if (request.Direction != TransferDirection::None || command.WritesMedium) {
    std::string why;
    if (!drive.Endpoint->WriteBackCache(why) && !writeBackNoticed_) {
      writeBackNoticed_ = true;
      Notice(
          "What other programs left in the kernel's cache of the disk could not be written "
          "back first (" +
          why + "): it may land over these sectors later");
    }
  }
  PassThroughReply reply = drive.Endpoint->Send(request);
  // A UNIT ATTENTION carried nothing out: once the card is known to be the
  // same, the command goes again (a second one ends it as lost).
  if (DecodeReply(reply).Kind == ReplyKind::Changed) {
    if (!SameCardAfterChange(drive, reply)) return;
    reply = drive.Endpoint->Send(request);
  }
  if (reply.Outcome == TransportOutcome::NoDevice) {
    ShowReply(drive, command, reply);
    return;
  }
  if (MovesDataOut(command.Protocol) || command.WritesMedium) {
    std::string why;
    if (!drive.Endpoint->DropCache(why) && !cacheNoticed_) {
      cacheNoticed_ = true;
      Notice("The kernel's cache of the disk could not be dropped after a write (" + why +
             "): other programs may read the old data until the disk is closed");
    }
  }
  ShowReply(drive, command, reply);
}

// After a change or a reset the kernel's block size and the drive's
// multiple setting are read again; another card (serial or capacity) ends
// the command, and every later one, as gone.
bool PassThroughPortBus::SameCardAfterChange(Drive& drive, const PassThroughReply& reply) {
  uint8_t key = 0, asc = 0, ascq = 0;
  SenseCodes(reply.Sense, key, asc, ascq);
  if (!changeNoticed_) {
    changeNoticed_ = true;
    Notice("The device reports a change (UNIT ATTENTION " + Hex2(asc) + "/" + Hex2(ascq) +
           "): the command is sent again once the card is known to be the same");
  }
  const std::string before = drive.Identity;
  drive.KernelMultiple.reset();
  drive.DriveMultiple.reset();
  drive.Identity.clear();
  const bool read = ReadKernelView(drive);
  if (read && (before.empty() || drive.Identity == before)) return true;
  drive.Gone = true;
  ShowLost(read ? std::string("Another card is in the device: nothing more is sent to it")
                : std::string("The card's identity could not be read after a change: nothing "
                              "more is sent to it"));
  return false;
}

void PassThroughPortBus::ShowReply(Drive& drive, const AtaCommandProtocol& command,
                                   const PassThroughReply& reply) {
  const DecodedReply decoded = DecodeReply(reply);
  switch (decoded.Kind) {
    case ReplyKind::Refused:
      Refuse("The kernel refused " + Named(command) + ": nothing reached the drive");
      return;
    case ReplyKind::NotAta:
      ShowLost("The device does not pass ATA commands: " + Named(command) + " was not sent");
      return;
    case ReplyKind::NoRegisters:
      ShowLost(Named(command) + " returned no registers: its outcome is unknown");
      return;
    case ReplyKind::Changed:
      ShowLost(Named(command) + " was not carried out: the device reports changes again");
      return;
    case ReplyKind::Lost:
      drive.KernelMultiple.reset();
      drive.DriveMultiple.reset();
      if (reply.Outcome == TransportOutcome::NoDevice) {
        drive.Gone = true;
        ShowLost(Named(command) +
                 " failed: the device is gone (removed, or its adapter); nothing more is sent to "
                 "it");
      } else if (reply.Outcome == TransportOutcome::Failed) {
        ShowLost(Named(command) + " failed: " + reply.Detail);
      } else {
        // Two lines, each within the 80 columns of the screen.
        ShowLost(Named(command) + " timed out, and the kernel reset the drive");
        Notice("The drive's multiple mode and geometry may have reverted");
      }
      return;
    case ReplyKind::Registers:
      break;
  }
  const AtaTaskRegisters& back = decoded.Registers;
  const bool failed = (back.Command & (StatusERR | StatusDF)) != 0;
  shown_.Features = back.Features;
  shown_.Count = back.Count;
  shown_.Sector = back.Sector;
  if (decoded.Extended) {
    shown_.HobCount = back.HobCount;
    shown_.HobSector = back.HobSector;
    shown_.HobCylinderLow = back.HobCylinderLow;
    shown_.HobCylinderHigh = back.HobCylinderHigh;
  }
  addressKnown_ = decoded.CylinderKnown;
  if (decoded.CylinderKnown) {
    shown_.CylinderLow = back.CylinderLow;
    shown_.CylinderHigh = back.CylinderHigh;
  } else if (failed && !cylinderNoticed_) {
    cylinderNoticed_ = true;
    Notice("The drive's reply holds no cylinder registers: they show the cylinder that was sent");
  }
  // The head comes back in bits 0-3; the rest of the byte is the kernel's.
  shown_.Device = static_cast<uint8_t>((written_.Device & 0xF0) | (back.Device & 0x0F));
  // Behind AHCI a good data-in command comes back with DRQ still set: only
  // ERR and a device fault mean failure.
  const uint8_t finalStatus = static_cast<uint8_t>(back.Command & ~(StatusDRQ | StatusBSY));
  // WEAR LEVEL keeps a card busy for a while, and its operation waits to
  // see BSY before it waits for the end; the whole command is over by now,
  // so the first status read shows the busy time it had.
  busyOnce_ = command.Code == kWearLevel;
  if (command.Protocol == AtaProtocol::PioDataIn) {
    size_t good = data_.size();
    if (failed) {
      // The registers point at the first failing sector and count holds the
      // sectors left; the ones before it arrived.
      const uint32_t sent = DataBytes(command, written_.Count, written_.HobCount) / 512;
      const uint32_t backCount =
          decoded.Extended ? static_cast<uint32_t>(back.HobCount) << 8 | back.Count : back.Count;
      const uint32_t full = command.Extended ? 65536 : 256;
      const uint32_t left =
          backCount == 0 ? (command.Length == DataLength::CountSectors ? full : 1) : backCount;
      good = command.Length == DataLength::CountSectors && left <= sent ? (sent - left) * 512u : 0;
      // A drive shows the error of READ MULTIPLE with the data request of
      // the block that holds the failing sector: only the whole blocks
      // before it come as data, so the host meets the error where it waits
      // for that block, not after taking a block with sectors missing.
      const size_t block = command.Multiple ? size_t{drive.KernelMultiple.value_or(1)} * 512u : 0;
      if (block != 0) good -= good % block;
    }
    goodBytes_ = std::min(good, data_.size());
    position_ = 0;
    statusAfterData_ = finalStatus;
    if (goodBytes_ > 0) {
      phase_ = Phase::DataIn;
      shown_.Command = kDataRequest;
      if (!failed && command.Code == kIdentify) LearnIdentify(drive, data_.data());
      return;
    }
  }
  shown_.Command = finalStatus;
  if (failed) return;
  // The kernel reads IDENTIFY again after SET MULTIPLE, but READ MULTIPLE
  // was seen to move wrong data after a change of the count: the block size
  // of the probe is kept as the kernel's until a reset.
  if (command.Code == kSetMultiple) {
    drive.DriveMultiple = written_.Count;
    drive.MultipleChanged = true;
  }
}

void PassThroughPortBus::ResetLink(bool portSequence) {
  phase_ = Phase::Idle;
  dmaArea_ = {};
  // SRST resets the selected drive only: with one device, drive 1 selected
  // has nothing to reset, and drive 0 is left alone. The port reset
  // sequence selects the slave itself, and resets the first drive there is.
  Drive* drive = Selected();
  if (drive == nullptr && portSequence) drive = &drives_[0];
  if (drive == nullptr) {
    Notice("No device is drive " + std::to_string((shown_.Device >> 4) & 1) +
           ": nothing was reset");
    return;
  }
  if (drive->Gone) {
    Notice("The device is gone: nothing was reset");
    return;
  }
  std::string why;
  if (!drive->Endpoint->ResetLink(why)) {
    Notice("SRST cannot go through the pass-through and the kernel's reset was not possible (" +
           why + "): nothing was sent");
    return;
  }
  for (Drive& each : drives_) {
    each.KernelMultiple.reset();
    each.DriveMultiple.reset();
  }
  shown_.Command = StatusDRDY | StatusDSC;
  shown_.Features = 0x01;
  Notice("Reset by the kernel: the drive's multiple mode and geometry may have reverted");
}
