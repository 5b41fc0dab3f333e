// One emulated flash ATA drive: task file, PIO protocol, the commands the
// tool issues, its sectors in a DiskImage and its injected faults. The same
// object sits on an IDE channel, in a PC Card socket, or in both; the place
// only decides how its registers are reached (AtaBus).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/disk_image.h"
#include "emu/fault_plan.h"
#include "emu/write_counts.h"
#include "standard/ata_codes.h"
#include "standard/task_file.h"

// Extended error codes of REQUEST EXTENDED ERROR.
constexpr uint8_t kExtendedNone = 0x00;
constexpr uint8_t kExtendedWriteFailed = 0x03;
constexpr uint8_t kExtendedUncorrectable = 0x11;
constexpr uint8_t kExtendedInvalidCommand = 0x20;
constexpr uint8_t kExtendedInvalidAddress = 0x21;

constexpr int kWearLevelBusyReads = 4;
// Sectors per data request at most (READ MULTIPLE blocks).
constexpr uint32_t kMaxBlockSectors = 256;

struct AtaDeviceSettings {
  Geometry Physical;
  FaultPlan Faults;
  std::string Model;
  std::string Serial;
  int DriveNumber = 0;  // 0 master, 1 slave
  // What the lock command compares registers 1 to 5 with; never all zeros,
  // which unlock.
  std::array<uint8_t, 5> LockKey{};
  // The 48-bit feature set: the EXT commands and IDENTIFY words 83, 86 and
  // 100-103.
  bool Lba48 = false;
};

class AtaDevice {
 public:
  AtaDevice(std::unique_ptr<DiskImage> image, AtaDeviceSettings settings);

  bool Present() const { return !faults_.Absent; }
  int DriveNumber() const { return driveNumber_; }
  bool Selected() const { return ((tf_.Device >> 4) & 1) == driveNumber_; }
  // Present and selected: the drive that drives the bus.
  bool Answers() const { return (tf_.Device & 0x10) == answersTo_; }

  // Task-file registers 1 to 7. Writes of 1 to 6 are latched whether or not
  // this device is selected, as on a shared cable; a write of 7 runs the
  // command (the bus hands it only to the selected device).
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  uint8_t ReadAltStatus();
  void WriteDeviceControl(uint8_t value);
  // The data register; inline, as it is the one register a transfer
  // touches 256 times per sector. Outside a data request, or while the
  // drive is busy, reads give 0 and writes are lost.
  uint16_t ReadData() {
    uint32_t position = position_;
    if (position >= readLimit_) [[unlikely]]
      return 0;
    const uint8_t* at = buffer_.data() + position;
    const uint16_t word = static_cast<uint16_t>(at[0] | (at[1] << 8));
    position_ = position += 2;
    if (position >= readLimit_) [[unlikely]]
      return LastWordOfRequest(word);
    return word;
  }
  void WriteData(uint16_t value) {
    uint32_t position = position_;
    if (position >= writeLimit_) [[unlikely]]
      return;
    uint8_t* at = buffer_.data() + position;
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    position_ = position += 2;
    if (position >= writeLimit_) [[unlikely]]
      DataOutDone();
  }
  // count data words at once, exactly as count calls of ReadData
  // (WriteData) would move them: from one data request into the next, and
  // zeros (nothing) once no request is pending.
  void ReadDataWords(uint8_t* bytes, size_t count);
  void WriteDataWords(const uint8_t* bytes, size_t count);
  // Value of the drive address register (3F7h).
  uint8_t DriveAddress() const;

  // EXECUTE DIAGNOSTICS runs on every device of a bus; the bus combines the
  // codes. Returns this device's code.
  uint8_t RunDiagnostics();
  void OrIntoError(uint8_t bits) { error_ |= bits; }
  // A host with a bus-master DMA engine (the kernel's pass-through) takes the
  // data of READ DMA and WRITE DMA; without one the drive aborts them, as no
  // program could move their data.
  void ConnectDmaEngine() { dmaEngine_ = true; }
  // The card's hardware reset through the configuration option register.
  void HoldHardwareReset(bool held);

  // A card that is put away in order writes its cache out; a killed run's
  // cache is lost, as a card's is at a power cut.
  ~AtaDevice() {
    CommitGathered();
    if (faults_.Fake.HasCache()) faults_.Fake.Flush(*image_);
  }
  void Flush() {
    CommitGathered();
    image_->Flush();
  }

  // For tests: the write count the translation record reports.
  uint32_t WriteCount(uint64_t lba) const;

 private:
  enum class Phase { Idle, DataIn, DataOut, Withheld };

  bool InReset() const { return srst_ || hardwareReset_; }
  // Every change of phase_, end_ and busyReads_ goes through these, which
  // keep the data limits in step with them.
  // Leaving a write's data phase in any way (done, failed, abandoned by a
  // command or a reset) first puts the sectors it accepted into the image.
  void EnterPhase(Phase phase) {
    if (gatheredCount_ != 0 && phase != Phase::DataOut) CommitGathered();
    phase_ = phase;
    UpdateDataLimits();
  }
  void SetBusyReads(int reads) {
    busyReads_ = reads;
    UpdateDataLimits();
  }
  // Entering a reset ends any transfer, and nothing starts one while it
  // lasts, so phase and busy time tell all that the data register needs.
  void UpdateDataLimits() {
    const bool ready = busyReads_ <= 0;
    readLimit_ = ready && phase_ == Phase::DataIn ? end_ : 0;
    writeLimit_ = ready && phase_ == Phase::DataOut ? end_ : 0;
  }
  uint8_t Status();
  void Reset(bool hardware);
  void Finish();
  void Fail(uint8_t errorBits, uint8_t extended, bool writeFault = false);
  void StartDataIn(uint32_t offset, uint32_t bytes);
  // A data request of this many sectors, after those a write has gathered.
  void StartDataOut(uint32_t sectors);

  // One row per command the drive carries out: what starts it and what
  // follows each data request of its data phase (nullptr: the command is
  // done). Its protocol, 48-bit form and whether it changes the medium come
  // from the shared command table. The rows and the commands' own handlers
  // are members of Commands, which only ata_commands.cpp defines: a handler
  // sees the drive as a member function does, and a new command needs no
  // line in this header (unless it keeps state of its own).
  struct Commands;
  using CommandStep = void (*)(AtaDevice& drive);
  struct CommandRow {
    uint8_t Code;
    CommandStep Start;
    CommandStep AfterData;
  };
  static const CommandRow* FindCommandRow(uint8_t code);

  void RunCommand(uint8_t command);
  // A command whose handler is a file of its own (SMART, ata_smart.cpp): a
  // member, which its row in ata_commands.cpp calls.
  void CommandSmart();

  // Address in the task file, in the current translation or LBA mode, or
  // the 48-bit LBA of an EXT command.
  bool AddressToLba(uint64_t& lba) const;
  void AdvanceAddress();
  // The count register (both halves for an EXT command); 0 is the largest.
  uint32_t CountRegister() const;
  // Shows the sectors still to go in the count register.
  void SetCountRegister(uint32_t left);
  // Moves to the next sector of a multi-sector command and checks it.
  bool NextSector(uint64_t& lba);
  bool ReadableSector(uint64_t lba);
  bool WritableSector(uint64_t lba);
  bool StoreSectors(uint64_t lba, uint32_t count, const uint8_t* data);
  bool StoreSectorsLosingSome(uint64_t lba, uint32_t count, const uint8_t* data);
  // Writes the sectors a WRITE has gathered in the buffer with one write;
  // false when the image did not take them.
  bool CommitGathered();
  // Reads the sector from the image, or has read it just before in a piece
  // of the sectors that follow (left of them belong to this command).
  bool MediumReadable(uint64_t lba, uint32_t left);
  // Brings sectors into the buffer; offset tells where they are.
  bool LoadSectors(uint64_t first, uint32_t count, uint32_t& offset);

  void StartRead(uint32_t sectorsPerBlock);
  void ReadNextBlock();
  void Verify();
  bool VerifyCleanRun(uint32_t count);
  // The data of a write come in data requests of sectorsPerBlock sectors
  // (the last one short).
  void StartWrite(uint32_t sectorsPerBlock);
  void WriteReceived();
  void FormatReceived();
  void Erase();
  void StartTranslate();
  void TranslateNext();
  void DataInDone();
  // Ends the data request after its last word, which it passes through, so
  // that the data register's fast path stays a leaf.
  uint16_t LastWordOfRequest(uint16_t word);
  void DataOutDone();

  std::unique_ptr<DiskImage> image_;
  uint64_t lbaSectors_;  // every sector, the ones beyond the geometry's reach too
  bool lba48_;
  Geometry physical_;
  Geometry current_;
  FaultPlan faults_;
  std::string model_;
  std::string serial_;
  int driveNumber_;
  // The drive select bit (bit 4 of register 6) this drive answers to, kept
  // with driveNumber_; a value no register bit has for an absent drive.
  uint8_t answersTo_ = 0xFF;
  uint8_t porDriveNumber_;

  // Task file.
  AtaTaskRegisters tf_;
  uint8_t control_ = 0;  // device control as last written (its HOB bit)
  uint8_t error_ = 0x01, status_ = StatusDRDY | StatusDSC;
  uint8_t extendedError_ = kExtendedNone;
  bool srst_ = false;
  bool hardwareReset_ = false;
  int busyReads_ = 0;

  // The command in progress.
  uint8_t command_ = 0;
  const CommandRow* row_ = nullptr;  // the command's row; nullptr when unknown
  bool extended_ = false;            // a 48-bit command
  bool multiple_ = false;            // READ/WRITE MULTIPLE (EXT): blocks of the multiple count
  Phase phase_ = Phase::Idle;
  uint32_t remaining_ = 0;     // sectors still to go
  uint32_t blockSectors_ = 1;  // sectors per data request
  bool addressUsed_ = false;   // the task file holds a sector already dealt with
  uint8_t pendingError_ = 0;   // error found after the sectors of this block
  uint8_t pendingExtended_ = 0;
  std::vector<uint8_t> buffer_;  // the data of one request, allocated once
  uint32_t position_ = 0, end_ = 0;
  // end_ while the host may read (write) the data register, else 0: the one
  // check each data word needs.
  uint32_t readLimit_ = 0, writeLimit_ = 0;
  // Sectors a read command has already fetched from the image: one system
  // call serves many data requests. Valid within one command only.
  uint64_t windowFirst_ = 0;
  uint32_t windowCount_ = 0;

  uint8_t multipleCount_ = 0;
  std::array<uint8_t, 5> lockKey_;
  bool locked_ = false;
  bool dmaEngine_ = false;
  WriteCounts writeCounts_;
  // The sectors a WRITE has accepted and not yet put into the image: from
  // LBA gatheredFirst_ on, at the start of buffer_.
  uint64_t gatheredFirst_ = 0;
  uint32_t gatheredCount_ = 0;
  // Sectors read from the image ahead of the verifies that walk them, each
  // counted once: a sector verified again is read again.
  uint64_t aheadFirst_ = 0;
  uint32_t aheadCount_ = 0;
  // Sectors of a piece that could not be read whole.
  uint64_t singlyFirst_ = 0;
  uint32_t singlyCount_ = 0;
};
