// The task-file ports of an IDE channel over a SCSI pass-through: the
// registers are kept here, a write of the command register sends the whole
// command through the endpoint of the selected drive, and the reply is then
// shown as BSY, DRQ, the data words and the registers the drive returned.
// The drive operations above run unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "access/ata_pass_through.h"
#include "access/port_bus.h"
#include "standard/ata_protocols.h"

class PassThroughPortBus final : public PortBus {
 public:
  // endpoints[0] is drive 0, endpoints[1] (may be null) drive 1.
  explicit PassThroughPortBus(std::unique_ptr<PassThroughEndpoint> drive0,
                              std::unique_ptr<PassThroughEndpoint> drive1 = nullptr);

  // Lines for the user: what the transport could not do, and why.
  void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }
  // The command timeout in milliseconds before the 7 s floor of the kernel's
  // block devices is applied.
  void SetTimeoutSource(std::function<int64_t()> source) { timeoutSource_ = std::move(source); }

  bool SelectedDriveGone() override;
  bool LastCommandLost() override { return lost_; }
  bool FailingAddressKnown() override { return addressKnown_; }
  // The drive's multiple count was changed by a SET MULTIPLE MODE the drive
  // took.
  bool MultipleChanged(int drive) const { return drives_[drive & 1].MultipleChanged; }
  // Drive 0 or 1 sits behind a bridge that passes ATA PASS-THROUGH (12)
  // only: every command goes so, and a 48-bit one is not sent.
  void PassOnly12(int drive) { drives_[drive & 1].Only12 = true; }
  bool Only12(int drive) const { return drives_[drive & 1].Only12; }
  // Drive 0 or 1 went away: nothing more is sent to it.
  bool DriveGone(int drive) const { return drives_[drive & 1].Gone; }
  // The endpoint of drive 0 or 1 (null when there is none).
  PassThroughEndpoint* Endpoint(int drive) { return drives_[drive & 1].Endpoint.get(); }

  uint8_t InByte(uint16_t port) override;
  uint16_t InWord(uint16_t port) override;
  void OutByte(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;
  void InWords(uint16_t port, uint8_t* bytes, size_t count) override;
  void OutWords(uint16_t port, const uint8_t* bytes, size_t count) override;
  // The kernel's DMA: the data of a DMA command go straight between the
  // drive and this area, in the one request that carries the command.
  bool HasDmaEngine() const override { return true; }
  bool SetDmaArea(std::span<uint8_t> area) override {
    dmaArea_ = area;
    return true;
  }
  uint32_t MostDataBytes() override {
    const Drive* drive = Selected();
    return drive != nullptr ? drive->Endpoint->MostTransferBytes() : UINT32_MAX;
  }
  void QuietRefusals(bool quiet) override { quietRefusals_ = quiet; }
  // own only where the kernel's block size (from IDENTIFY when it probed
  // the drive) and the drive's setting now are both own; IDENTIFY is read
  // once when they are not known.
  uint8_t MultipleBlockSize(uint8_t own) override;

  static constexpr uint16_t kBase = 0x1F0;
  static constexpr uint16_t kControl = 0x3F6;

 private:
  enum class Phase { Idle, DataIn, DataOut };
  struct Drive {
    std::unique_ptr<PassThroughEndpoint> Endpoint;
    // The block size the kernel took from IDENTIFY words 47 and 59 when it
    // last read them, and the drive's own multiple setting; unknown after
    // anything that makes the kernel read IDENTIFY again.
    std::optional<uint8_t> KernelMultiple;
    std::optional<uint8_t> DriveMultiple;
    bool MultipleChanged = false;
    bool Gone = false;  // the device went away: nothing is sent any more
    bool Only12 = false;
    // The card's serial and capacity from the first IDENTIFY seen, to tell
    // after a UNIT ATTENTION whether it is still the same card.
    std::string Identity;
  };

  Drive* Selected();
  uint8_t Status(bool fromAltStatus);
  void WriteTaskRegister(uint16_t offset, uint8_t value);
  void StartCommand(uint8_t command);
  void Send(Drive& drive, const AtaCommandProtocol& command, std::span<uint8_t> dmaData = {});
  void ShowReply(Drive& drive, const AtaCommandProtocol& command, const PassThroughReply& reply);
  void Refuse(const std::string& line);
  void ShowLost(const std::string& line);
  bool MultipleAllowed(Drive& drive, const AtaCommandProtocol& command, uint8_t& blockSize);
  bool ReadKernelView(Drive& drive);
  bool SameCardAfterChange(Drive& drive, const PassThroughReply& reply);
  void LearnIdentify(Drive& drive, const uint8_t* words);
  void ResetLink(bool portSequence);
  uint32_t TimeoutMs() const;
  void Notice(const std::string& line);

  Drive drives_[2];
  std::function<void(const std::string&)> notice_;
  bool quietRefusals_ = false;
  std::function<int64_t()> timeoutSource_;

  AtaTaskRegisters written_;  // what the tool wrote, sent with the next command
  // Registers as read: the drive's reply after a command, each replaced by a
  // later write as on a drive; Features is the error register, Command the
  // status, the Hob fields their previous content (shown with HOB set).
  AtaTaskRegisters shown_{0x01, 1, 1, 0, 0, 0xA0, 0x50};
  bool busyOnce_ = false;  // the next status read shows BSY (WEAR LEVEL)
  uint8_t control_ = 0;
  bool lost_ = false;  // the last command got no answer

  Phase phase_ = Phase::Idle;
  const AtaCommandProtocol* command_ = nullptr;
  std::vector<uint8_t> data_;
  std::span<uint8_t> dmaArea_;  // for the next command only
  size_t position_ = 0, goodBytes_ = 0;
  uint8_t statusAfterData_ = 0x50;
  bool outOfPhaseNoticed_ = false;
  bool resetUnlocked_ = false;  // the port reset sequence's unlock word was written
  bool resetDone_ = false;
  bool cylinderNoticed_ = false;
  bool addressKnown_ = true;  // the last reply held every address register
  bool cacheNoticed_ = false;
  bool writeBackNoticed_ = false;
  bool changeNoticed_ = false;
  int refusedPort_ = -1;
};
