// Command dispatch and the commands that move no sector data.
#include <algorithm>
#include <array>
#include <iterator>

#include "emu/ata_device.h"
#include "emu/identify_data.h"
#include "standard/ata_codes.h"
#include "standard/ata_protocols.h"

namespace {
constexpr uint8_t kPorKey = 0x74;
constexpr uint8_t kPorSingle = 0x78;
constexpr uint8_t kPorMaster = 0xB8;
constexpr uint8_t kPorSlave = 0x38;

}  // namespace

// The commands' own handlers and the drive's table of commands. A handler
// is a static member of AtaDevice::Commands, so it sees the drive's state and
// its shared steps (StartRead, StartWrite, Verify, Finish, Fail...) as a
// member function does; a shared step takes its place in a row through a
// one-line wrapper. A new command adds its handler here and its row in
// kRows; it needs a line in ata_device.h only for state of its own.
struct AtaDevice::Commands {
  static void Identify(AtaDevice& d) {
    IdentityFields fields{d.physical_,      d.current_, d.model_,          d.serial_,
                          d.multipleCount_, d.lba48_,   !d.faults_.NoSmart};
    const IdentifyWords words = BuildIdentifyData(fields);
    for (size_t i = 0; i < words.size(); ++i) {
      d.buffer_[2 * i] = static_cast<uint8_t>(words[i]);
      d.buffer_[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    d.remaining_ = 0;
    d.StartDataIn(0, 512);
  }

  static void ReadSectors(AtaDevice& d) { d.StartRead(1); }

  static void ReadMultiple(AtaDevice& d) {
    if (d.multipleCount_ == 0) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
    } else {
      d.StartRead(d.multipleCount_);
    }
  }

  // Blocks of the multiple count as READ MULTIPLE reads them, the last one
  // short; without a block size the command is aborted.
  static void WriteMultiple(AtaDevice& d) {
    if (d.multipleCount_ == 0) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
    } else {
      d.StartWrite(d.multipleCount_);
    }
  }

  // Without a DMA engine no program could move the data: aborted.
  static void ReadDma(AtaDevice& d) {
    d.dmaEngine_ ? d.StartRead(1) : d.Fail(ErrorABRT, kExtendedInvalidCommand);
  }
  static void WriteDma(AtaDevice& d) {
    d.dmaEngine_ ? d.StartWrite(1) : d.Fail(ErrorABRT, kExtendedInvalidCommand);
  }

  static void RequestSense(AtaDevice& d) {
    d.error_ = d.extendedError_;
    d.status_ = StatusDRDY | StatusDSC;
  }

  static void WearLevel(AtaDevice& d) {
    d.SetBusyReads(d.busyReads_ + kWearLevelBusyReads);
    d.Finish();
  }

  static void Diagnostics(AtaDevice& d) { d.RunDiagnostics(); }

  static void SetMultiple(AtaDevice& d) {
    const uint8_t count = d.tf_.Count;
    const bool powerOfTwo = (count & (count - 1)) == 0;
    if (count != 0 && (!powerOfTwo || count > kMaxMultipleCount)) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
      return;
    }
    d.multipleCount_ = count;  // 0 turns multiple mode off
    d.Finish();
  }

  static void InitParameters(AtaDevice& d) {
    const int heads = (d.tf_.Device & 0x0F) + 1;
    const int sectors = d.tf_.Count;
    if (sectors == 0) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
      return;
    }
    // A card beyond the geometry's reach translates at most the sectors of
    // its largest geometry.
    const uint64_t reach = std::min<uint64_t>(d.image_->TotalSectors(), d.physical_.TotalSectors());
    uint64_t cylinders = reach / static_cast<uint64_t>(heads * sectors);
    if (cylinders > 65535) cylinders = 65535;
    if (cylinders == 0) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
      return;
    }
    d.current_ = Geometry{static_cast<int>(cylinders), heads, sectors};
    d.Finish();
  }

  // The new drive number takes effect at the next reset.
  static void SetPorOption(AtaDevice& d) {
    const AtaTaskRegisters& tf = d.tf_;
    if (tf.CylinderLow != kPorKey ||
        (tf.Sector != kPorSingle && tf.Sector != kPorMaster && tf.Sector != kPorSlave)) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
      return;
    }
    d.porDriveNumber_ = tf.Sector == kPorSlave ? 1 : 0;
    d.Finish();
  }

  // Registers 1 to 5 holding the drive's key (its lock-key setting) lock it
  // against writes, formats and erases; five zeros unlock it. Anything else
  // is refused.
  static void Lock(AtaDevice& d) {
    const AtaTaskRegisters& tf = d.tf_;
    const uint8_t given[5] = {tf.Features, tf.Count, tf.Sector, tf.CylinderLow, tf.CylinderHigh};
    bool key = true, zero = true;
    for (int i = 0; i < 5; ++i) {
      key = key && given[i] == d.lockKey_[i];
      zero = zero && given[i] == 0;
    }
    if (!key && !zero) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
      return;
    }
    d.locked_ = key && !zero;
    d.Finish();
  }

  // Only a card with a write cache knows FLUSH CACHE, and only one whose
  // cache row lets it: it writes every cached sector to the medium.
  static void FlushCache(AtaDevice& d) {
    if (!d.faults_.Fake.HasCache() || !d.faults_.Fake.CacheFlushes) {
      d.Fail(ErrorABRT, kExtendedInvalidCommand);
      return;
    }
    if (!d.faults_.Fake.Flush(*d.image_)) {
      d.Fail(ErrorABRT, kExtendedWriteFailed, true);
      return;
    }
    d.Finish();
  }

  // SMART has a file of its own (ata_smart.cpp).
  static void Smart(AtaDevice& d) { d.CommandSmart(); }

  // The shared steps of ata_transfers.cpp, as rows take them.
  static void ReadNextBlock(AtaDevice& d) { d.ReadNextBlock(); }
  static void Verify(AtaDevice& d) { d.Verify(); }
  static void StartWrite(AtaDevice& d) { d.StartWrite(1); }
  static void WriteReceived(AtaDevice& d) { d.WriteReceived(); }
  static void StartFormat(AtaDevice& d) { d.StartDataOut(1); }
  static void FormatReceived(AtaDevice& d) { d.FormatReceived(); }
  static void Erase(AtaDevice& d) { d.Erase(); }
  static void StartTranslate(AtaDevice& d) { d.StartTranslate(); }
  static void TranslateNext(AtaDevice& d) { d.TranslateNext(); }

  static constexpr CommandRow kRows[] = {
      {kIdentify, Identify, nullptr},
      {kReadSectors, ReadSectors, ReadNextBlock},
      {kReadSectorsExt, ReadSectors, ReadNextBlock},
      {kReadMultiple, ReadMultiple, ReadNextBlock},
      {kReadMultipleExt, ReadMultiple, ReadNextBlock},
      {kReadVerify, Verify, nullptr},
      {kReadVerifyExt, Verify, nullptr},
      {kWriteSectors, StartWrite, WriteReceived},
      {kWriteSectorsExt, StartWrite, WriteReceived},
      {kWriteMultiple, WriteMultiple, WriteReceived},
      {kWriteMultipleExt, WriteMultiple, WriteReceived},
      // The DMA engine takes the sectors as a host takes those of READ
      // SECTORS and WRITE SECTORS: one after the other, up to a failing one.
      {kReadDma, ReadDma, ReadNextBlock},
      {kReadDmaExt, ReadDma, ReadNextBlock},
      {kWriteDma, WriteDma, WriteReceived},
      {kWriteDmaExt, WriteDma, WriteReceived},
      {kFormatTrack, StartFormat, FormatReceived},
      {kEraseSectors, Erase, nullptr},
      {kTranslateSector, StartTranslate, TranslateNext},
      {kSetMultiple, SetMultiple, nullptr},
      {kInitParameters, InitParameters, nullptr},
      {kExecuteDiagnostics, Diagnostics, nullptr},
      {kRequestExtendedError, RequestSense, nullptr},
      {kWearLevel, WearLevel, nullptr},
      {kSetPorOption, SetPorOption, nullptr},
      {kLock, Lock, nullptr},
      {kFlushCache, FlushCache, nullptr},
      {kSmart, Smart, nullptr},
  };
};

const AtaDevice::CommandRow* AtaDevice::FindCommandRow(uint8_t code) {
  // Looked up on every command write: an index by code, made at compile time.
  static constexpr auto kIndex = [] {
    std::array<uint8_t, 256> index{};
    index.fill(0xFF);
    for (size_t i = 0; i < std::size(Commands::kRows); ++i)
      if (index[Commands::kRows[i].Code] == 0xFF)
        index[Commands::kRows[i].Code] = static_cast<uint8_t>(i);
    return index;
  }();
  const uint8_t place = kIndex[code];
  return place == 0xFF ? nullptr : &Commands::kRows[place];
}

// A command written while a transfer is still pending abandons that transfer
// (sectors already accepted stay written) and runs.
void AtaDevice::RunCommand(uint8_t command) {
  command_ = command;
  EnterPhase(Phase::Idle);
  windowCount_ = 0;
  // Sectors read ahead serve only a walk of verifies with nothing between.
  if (command != kReadVerify && command != kReadVerifyExt) aheadCount_ = singlyCount_ = 0;
  pendingError_ = 0;
  addressUsed_ = false;
  const AtaCommandProtocol* known = FindAtaCommand(command);
  row_ = FindCommandRow(command);
  extended_ = known != nullptr && known->Extended;
  multiple_ = known != nullptr && known->Multiple;
  status_ = StatusDRDY | StatusDSC;
  SetBusyReads(faults_.BusyAfter(command) ? faults_.BusyReads : 0);

  const bool writes = known != nullptr && known->WritesMedium;
  if (faults_.Abort.count(command) != 0 || (locked_ && writes)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  // A card without the 48-bit set knows none of its commands.
  if (row_ == nullptr || (extended_ && !lba48_)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  const bool dataPhase =
      known != nullptr && (MovesDataIn(known->Protocol) || MovesDataOut(known->Protocol));
  if (dataPhase && faults_.WithholdsData(command)) {
    EnterPhase(Phase::Withheld);  // ready, no error, and no data request ever
    return;
  }
  row_->Start(*this);
}
