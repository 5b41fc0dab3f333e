// An emulated drive behind the kernel's ATA pass-through, answering SG_IO
// command blocks as libata does: the protocols and commands it refuses, the
// sense it builds in both formats, the AHCI report of good data-in commands,
// the block size it takes for READ/WRITE MULTIPLE, and the invalid opcode of
// a USB reader that speaks only SCSI. Every host also answers the SCSI
// block commands a reader takes (READ/WRITE (10) and (16), READ CAPACITY,
// INQUIRY, TEST UNIT READY, SYNCHRONIZE CACHE) from the same drive, as the
// kernel's translation and a reader do. Its DMA engine moves the data of the
// DMA protocol as the controller's bus master would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "access/ata_pass_through.h"
#include "emu/emulation.h"

class AtaDevice;

enum class EmulatedHost {
  Piix,       // ata_piix: every reply as the drive gives it
  Ahci,       // ahci: good PIO data-in reported with status 58h
  UsbReader,  // usb-storage: no ATA pass-through at all (an invalid opcode)
  // A reader the kernel marks as unable to take ATA commands: the kernel
  // answers ATA PASS-THROUGH itself, ILLEGAL REQUEST 24h/00h, resid 0.
  KernelBlockedReader,
  Only12Bridge,       // a bridge that passes ATA PASS-THROUGH (12) only
  NoRegistersBridge,  // a bridge that passes ATA commands but returns no registers
};

class LibataEndpoint final : public PassThroughEndpoint {
 public:
  LibataEndpoint(std::unique_ptr<AtaDevice> device, EmulatedHost host);
  ~LibataEndpoint() override;

  PassThroughReply Send(const PassThroughRequest& request) override;
  bool ResetLink(std::string& error) override;
  bool DropCache(std::string& /*error*/) override {
    ++cacheDrops_;
    log_ += "drop ";
    return true;
  }
  bool WriteBackCache(std::string& /*error*/) override {
    ++writeBacks_;
    log_ += "write-back ";
    return true;
  }
  bool RereadPartitions(std::string& error) override;
  std::string KernelName() const override { return "sdx"; }
  std::string Transport() const override { return "ata"; }
  // The kernel's most data for one request (its queue's max_hw_sectors):
  // libata's 256 sectors for a drive without the 48-bit set, else the SCSI
  // host's 1024. A larger request fails whole, as SG_IO does with EIO.
  uint32_t MostTransferBytes() const override { return mostBytes_; }
  void LimitTransfers(uint32_t bytes) { mostBytes_ = bytes; }

  // Test controls: the kernel's rescan refused (no root), the device pulled
  // out, the next command never finishing.
  void RefuseReset() { resetRefused_ = true; }
  void Unplug() { unplugged_ = true; }
  void HangNextCommand() { hangNext_ = true; }
  // The kernel running the drive in PIO (libata's dma=0): it refuses the
  // DMA protocol before anything reaches the drive.
  void RunWithoutDma() { dmaEnabled_ = false; }
  // The device pulled out after this many more commands reach it.
  void UnplugAfter(int commands) { unplugAfter_ = commands; }
  // The kernel refuses to read the partition table again (a partition in use).
  void KeepPartitionsBusy() { partitionsBusy_ = true; }
  // A command that hangs comes back after this long, as the kernel measured
  // it (a bridge may hold it far longer than the timeout asked for).
  void HangFor(uint32_t milliseconds) { hangMilliseconds_ = milliseconds; }
  // Every command from now on hangs (a reader that stopped answering).
  void HangAlways() { hangAlways_ = true; }
  // The next times SCSI READs or WRITEs over the sector hang.
  void HangAt(uint64_t lba, int times) {
    hangLba_ = lba;
    hangTimes_ = times;
  }
  // The next command (but INQUIRY) gets a UNIT ATTENTION with asc/ascq:
  // 28h/00h medium changed, 29h/00h a reset.
  void RaiseUnitAttention(uint8_t asc, uint8_t ascq) {
    unitAttention_ = static_cast<uint16_t>(0x100 | asc << 8 | ascq);
  }
  // Another card put into the reader (nullptr: the card taken out, so that
  // commands get NOT READY, medium not present); the next command gets
  // the UNIT ATTENTION of a medium change.
  void SwapCard(std::unique_ptr<AtaDevice> card);
  // A READ over a failing sector answers MEDIUM ERROR 11h/00h whose
  // INFORMATION names a wrong LBA (1234h), as a scsi_debug disk does, in
  // place of a reader's ABORTED COMMAND without any LBA.
  void NameWrongSectorInSense() { wrongInformation_ = true; }
  // SCSI block commands that reached the endpoint, "READ(10) " etc., in order.
  const std::string& ScsiLog() const { return scsiLog_; }

  bool DescriptorSenseOn() const { return descriptorSense_; }
  int CacheDrops() const { return cacheDrops_; }
  int WriteBacks() const { return writeBacks_; }
  // What reached the kernel, in order: "write-back ", "drop ", "reset ",
  // "reread ", and "XXh " for each ATA command sent to the drive.
  const std::string& Log() const { return log_; }
  int PartitionRereads() const { return partitionRereads_; }
  int CommandsSent() const { return commandsSent_; }
  uint8_t KernelMultiple() const { return kernelMultiple_; }
  AtaDevice& Device() { return *device_; }

 private:
  PassThroughReply ModeSense(const PassThroughRequest& request);
  PassThroughReply ModeSelect(const PassThroughRequest& request);
  PassThroughReply AtaCommand(const PassThroughRequest& request);
  PassThroughReply ScsiCommand(const PassThroughRequest& request);
  PassThroughReply ScsiTransfer(const PassThroughRequest& request, bool write);
  PassThroughReply Inquiry(const PassThroughRequest& request);
  PassThroughReply ReadCapacity(const PassThroughRequest& request, bool wide);
  PassThroughReply Hang() const;
  PassThroughReply Sense(uint8_t key, uint8_t asc, uint8_t ascq, const AtaTaskRegisters* registers,
                         bool forceDescriptor = false, bool extended = false);
  bool WaitNotBusy(uint8_t& status);
  void Revalidate();

  std::unique_ptr<AtaDevice> device_;
  EmulatedHost host_;
  bool descriptorSense_ = false;
  uint32_t mostBytes_ = 256 * 512;
  uint8_t kernelMultiple_ = 0;
  uint64_t capacity_ = 0;  // sectors, from the drive's IDENTIFY
  bool lba48_ = false;
  std::string serial_;
  bool cardOut_ = false;
  uint16_t unitAttention_ = 0;  // 100h | asc << 8 | ascq; 0: none pending
  bool wrongInformation_ = false, hangAlways_ = false;
  uint32_t hangMilliseconds_ = 7000;
  uint64_t hangLba_ = 0;
  int hangTimes_ = 0;
  std::string scsiLog_;
  bool resetRefused_ = false, unplugged_ = false, hangNext_ = false;
  bool dmaEnabled_ = true;
  bool partitionsBusy_ = false;
  int unplugAfter_ = -1;
  int cacheDrops_ = 0, writeBacks_ = 0, partitionRereads_ = 0;
  std::string log_;
  int commandsSent_ = 0;
};

// An emulated drive opened as --drive opens one, behind the pass-through.
std::unique_ptr<LibataEndpoint> CreateLibataEndpoint(const EmulatedDriveConfig& drive,
                                                     EmulatedHost host, std::string& error);
