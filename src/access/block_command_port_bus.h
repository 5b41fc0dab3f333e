// The task-file ports of an IDE channel over a drive that takes block reads
// and writes only (a USB reader's SCSI commands, a block device): the
// registers are kept here and a write of the command register carries the
// ATA command out through the BlockDevice. Reads, writes and READ VERIFY
// become block reads and writes (READ VERIFY reads and drops the data, so
// that it fails where a read fails); IDENTIFY DEVICE is a block made from
// what the device tells; SET MULTIPLE and INITIALIZE DEVICE PARAMETERS are
// kept here; every other command ends as aborted. A failing multi-sector
// command is narrowed by one-sector commands, so the registers name exactly
// the first failing sector. The drive operations above run unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "access/block_device.h"
#include "access/port_bus.h"
#include "standard/default_translation.h"
#include "standard/task_file.h"

class BlockCommandPortBus final : public PortBus {
 public:
  // drive0 is drive 0, drive1 (may be null) drive 1.
  explicit BlockCommandPortBus(std::unique_ptr<BlockDevice> drive0,
                               std::unique_ptr<BlockDevice> drive1 = nullptr);

  // Lines for the user: what the device could not do, and why.
  void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  // Reads what drive 0 or 1 tells of itself; the IDENTIFY block and the
  // address checks take from it. Done also when there is no such drive.
  BlockResult IdentifyDrive(int drive);
  const BlockIdentity& Identity(int drive) const { return drives_[drive & 1].Identity; }
  BlockDevice* Device(int drive) { return drives_[drive & 1].Device.get(); }

  bool SelectedDriveGone() override;
  bool LastCommandLost() override { return lost_; }
  // Drive 0 or 1 went away (removed, or another card put in its place):
  // nothing more is sent to it.
  bool DriveGone(int drive) const { return drives_[drive & 1].Gone; }
  // The card in the reader was changed for another during the run.
  bool CardChanged(int drive) const { return drives_[drive & 1].Changed; }

  uint8_t InByte(uint16_t port) override;
  uint16_t InWord(uint16_t port) override;
  void OutByte(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;
  void InWords(uint16_t port, uint8_t* bytes, size_t count) override;
  void OutWords(uint16_t port, const uint8_t* bytes, size_t count) override;
  // The device moves a DMA command's data straight between the medium and
  // this area, as a bus-master engine would.
  bool HasDmaEngine() const override { return true; }
  bool SetDmaArea(std::span<uint8_t> area) override {
    dmaArea_ = area;
    return true;
  }
  uint32_t MostDataBytes() override;
  void QuietRefusals(bool quiet) override { quietRefusals_ = quiet; }

  static constexpr uint16_t kBase = 0x1F0;
  static constexpr uint16_t kControl = 0x3F6;

 private:
  enum class Phase { Idle, DataIn, DataOut };
  enum class Kind { Read, Write, Verify, Identify, SetMultiple, InitParameters, Flush, Other };
  struct Drive {
    std::unique_ptr<BlockDevice> Device;
    BlockIdentity Identity;
    bool Identified = false;
    uint8_t Multiple = 0;    // SET MULTIPLE's count; 0: multiple mode off
    ChsTranslation Current;  // INITIALIZE DEVICE PARAMETERS' translation
    bool Gone = false;
    bool Changed = false;  // another card was found in the reader
  };
  // Where a command stopped: the sectors moved before the first failing
  // one, and what ended it.
  struct Stop {
    uint32_t Moved = 0;
    BlockOutcome Outcome = BlockOutcome::Done;
    bool OutOfRange = false;  // the address is past the last sector
    BlockResult Result;
  };

  Drive* Selected();
  uint8_t Status(bool fromAltStatus);
  void WriteTaskRegister(uint16_t offset, uint8_t value);
  void StartCommand(uint8_t code);
  void RunTransfer(Drive& drive, Kind kind, std::span<uint8_t> data);
  Stop Transfer(Drive& drive, bool write, uint64_t lba, uint32_t count, std::span<uint8_t> data);
  BlockResult Move(Drive& drive, bool write, uint64_t lba, uint32_t count, std::span<uint8_t> data);
  BlockResult Narrow(Drive& drive, bool write, uint64_t lba, uint32_t count,
                     std::span<uint8_t> data, uint32_t& good);
  bool SameCardAfterChange(Drive& drive);
  void EndTransfer(Drive& drive, const Stop& stop, uint64_t lba, uint32_t count);
  void ShowLost(Drive& drive, const BlockResult& result, uint64_t lba);
  void GoneAway(Drive& drive, const std::string& line);
  bool AddressOf(const Drive& drive, uint64_t& lba, uint64_t& limit) const;
  void SetAddress(const Drive& drive, uint64_t lba);
  void Finish(uint8_t status, uint8_t error = 0);
  void Refuse(const std::string& line);
  void NoticeOnce(const std::string& line);
  void Notice(const std::string& line);
  void SetMultiple(Drive& drive);
  void InitParameters(Drive& drive);

  Drive drives_[2];
  std::function<void(const std::string&)> notice_;
  bool quietRefusals_ = false;
  std::set<std::string> noticed_;  // lines said once per run
  bool noAtaNoticed_ = false;

  AtaTaskRegisters written_;  // what the tool wrote, taken by the next command
  // Registers as read: the result of the last command, each replaced by a
  // later write as on a drive; Features is the error register, Command the
  // status, the Hob fields their previous content (shown with HOB set).
  AtaTaskRegisters shown_{0x01, 1, 1, 0, 0, 0xA0, 0x50};
  uint8_t control_ = 0;
  bool lost_ = false;      // the last command got no answer
  bool extended_ = false;  // the command running is a 48-bit one

  Phase phase_ = Phase::Idle;
  Kind kind_ = Kind::Other;
  std::vector<uint8_t> data_;
  std::span<uint8_t> dmaArea_;  // for the next command only
  size_t position_ = 0, goodBytes_ = 0;
  uint8_t statusAfterData_ = 0x50;
  bool outOfPhaseNoticed_ = false;
  int refusedPort_ = -1;
};
