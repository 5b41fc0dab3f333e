#include "surface/surface_walk.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "drive/control.h"
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "platform/terminal/end_signals.h"
#include "platform/terminal/error_line.h"
#include "standard/identify_words.h"
#include "surface/batch_pace.h"
#include "surface/flaky_sectors.h"
#include "surface/probe_journal.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"

namespace {
// The write mode's patterns, as badblocks -w writes them, the first three
// with each sector's address in it; the last leaves the sectors zero.
constexpr uint8_t kPatterns[] = {0xAA, 0x55, 0xFF, 0x00};

uint32_t ChsSectors() {
  return static_cast<uint32_t>(Drive.MaxHead) * Drive.MaxCylinder * Drive.MaxSector;
}

std::span<uint8_t> WholeTransferArea() {
  return std::span<uint8_t>(Drive.TransferBuffer, kTransferBufferSize);
}

// A sector's address: C/H/S within the geometry, or its LBA beyond it.
struct Address {
  uint16_t Cylinder;
  uint8_t Head;
  uint8_t Sector;
  uint64_t Lba;
  bool ByLba;
};

Address CurrentAddress() {
  return Address{Drive.Cylinder, Drive.Head, Drive.Sector, Drive.Lba, Drive.LbaMode != 0};
}

void GoTo(const Address& address) {
  Drive.Cylinder = address.Cylinder;
  Drive.Head = address.Head;
  Drive.Sector = address.Sector;
  Drive.Lba = address.Lba;
  Drive.LbaMode = address.ByLba ? 1 : 0;
}

// The address count sectors after address.
Address After(Address address, uint32_t count) {
  if (address.ByLba) {
    address.Lba += count;
    return address;
  }
  for (uint32_t i = 0; i < count; ++i)
    AdvanceAddress(address.Cylinder, address.Head, address.Sector);
  return address;
}

// A batch's data, on a page boundary as the TransferBuffer: behind the
// kernel's pass-through its pages are mapped for the drive's DMA as they
// are, so a batch that starts mid-page takes a page more than it fills.
class PageAlignedBytes {
 public:
  static constexpr size_t kPage = 4096;
  PageAlignedBytes() = default;
  PageAlignedBytes(const PageAlignedBytes&) = delete;
  PageAlignedBytes& operator=(const PageAlignedBytes&) = delete;
  ~PageAlignedBytes() { std::free(bytes_); }
  // size zero bytes, whatever was held before; false (and nothing held)
  // when the memory is not there.
  bool Assign(size_t size) {
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
    if (size == 0) return true;
    bytes_ = static_cast<uint8_t*>(std::aligned_alloc(kPage, (size + kPage - 1) / kPage * kPage));
    if (bytes_ == nullptr) return false;
    size_ = size;
    std::memset(bytes_, 0, size_);
    return true;
  }
  uint8_t* data() { return bytes_; }
  size_t size() const { return size_; }
  std::span<uint8_t> first(size_t count) { return std::span<uint8_t>(bytes_, size_).first(count); }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// The sector the walk checks next: its place from the card's first sector.
uint64_t WalkPlace() {
  const SurfaceRecord& record = LastSurfaceRecord();
  return record.FirstSector + record.Tested;
}

// The surface walk's count of sectors left, told to whoever follows it
// (the interpreter's loop count).
void SetSurfaceLeft(uint64_t left) {
  Surface.SurfaceLeft = left;
  if (Surface.FollowLeft != nullptr) Surface.FollowLeft(left);
}

SurfaceSector SectorAt(uint64_t place, const Address& address) {
  return SurfaceSector{place, address.Cylinder, address.Head, address.Sector, 0, address.ByLba};
}

// The walk's state: its settings, hooks, buffers and the pace learnt.
struct Walk {
  const SurfaceWalkHooks& Hooks;
  SurfaceWalkSettings Settings;
  std::span<uint8_t> Area;        // the TransferBuffer
  std::span<uint8_t> VerifyArea;  // what a verify clears of it
  PageAlignedBytes Data;          // read and write modes: a batch's data
  PageAlignedBytes Check;         // write mode: what was read back
  PageAlignedBytes Saved;         // nondestructive: the batch's data before
  uint8_t Block = 0;              // PIO in blocks of this many sectors, 0: none
  BatchPace Pace = {};            // the clean batches' times so far
  bool LastBatchSlow = false;     // the batch before was clean and slow
  bool Gone = false;              // the drive went away: the walk ends
  // A CompactFlash card: REQUEST EXTENDED ERROR follows each failure.
  bool CompactFlash = false;
  // The sector a failing batch named, for its re-walk.
  FailedBatchSuspect Suspect;
  bool NoAnswer = false;  // a sector's commands got no answer twice: the walk ends
};

// The drive went away: nothing more can be tested, and nothing is taken as
// defective because of the removal.
void EndAtGone(Walk& walk, SurfaceSector sector, uint16_t result) {
  sector.Result = result;
  Drive.LastResult = 0;
  walk.Gone = true;
  if (walk.Hooks.Gone) walk.Hooks.Gone(walk.Hooks.Context, sector);
}

// The drive stopped answering: the walk ends at this sector, which is
// neither counted nor defective, with a result of its own.
void EndAtNoAnswer(Walk& walk) {
  Drive.LastResult = 0;
  walk.NoAnswer = true;
  walk.Gone = true;
  RecordNoAnswer();
}

// Read and write through the transfer chosen; count is 1 to the batch.
uint16_t ReadData(const Walk& walk, std::span<uint8_t> area, uint32_t count) {
  if (walk.Settings.Transfer == SurfaceTransfer::Dma)
    return ReadDma(Drive.DriveNumber, area, count);
  return ReadPio(Drive.DriveNumber, area, count, walk.Block);
}
uint16_t WriteData(const Walk& walk, std::span<uint8_t> area, uint32_t count) {
  if (walk.Settings.Transfer == SurfaceTransfer::Dma)
    return WriteDma(Drive.DriveNumber, area, count);
  return WritePio(Drive.DriveNumber, area, count, walk.Block);
}

// The 28-bit commands' most sectors; more go by LBA and the 48-bit ones.
constexpr uint32_t kMost28BitSectors = 256;
constexpr uint32_t kMost48BitSectors = 65536;

// The write mode's data of count sectors from LBA place: the pattern, each
// sector's first 8 bytes its LBA (little-endian) but in the last pattern,
// which leaves the sectors zero.
void FillPattern(std::span<uint8_t> data, uint32_t count, uint8_t pattern, uint64_t place,
                 bool addressed) {
  std::memset(data.data(), pattern, static_cast<size_t>(count) * kSectorSize);
  if (!addressed) return;
  for (uint32_t i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b)
      data[static_cast<size_t>(i) * kSectorSize + b] = static_cast<uint8_t>((place + i) >> (8 * b));
}

// Whether a write of the sectors from place landed on lower ones: read
// again, the sectors place - 2^k on (2^k the highest power of two not above
// place), written before in this pattern's pass, must not hold these
// sectors' addressed pattern. On a card whose real size is a power of two
// and whose writes past it wrap, they hold it. Sectors that cannot be read
// or hold anything else say nothing here.
bool LandedLower(Walk& walk, uint32_t count, uint64_t place, uint8_t pattern) {
  if (place == 0) return false;
  const uint64_t step = uint64_t{1} << (63 - std::countl_zero(place));
  const uint64_t witness = place - step;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, step));
  const size_t bytes = static_cast<size_t>(n) * kSectorSize;
  Drive.LbaMode = 1;
  Drive.Lba = witness;
  if (ReadData(walk, walk.Check.first(bytes), n) != 0) return false;
  FillPattern(walk.Data.first(bytes), n, pattern, place, true);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i) * kSectorSize;
    if (std::memcmp(walk.Check.data() + at, walk.Data.data() + at, kSectorSize) == 0) return true;
  }
  return false;
}

// The write mode: each pattern written, read back and compared; after the
// first, the sectors a wrap would put them on are read too.
uint16_t WriteAddressedPatterns(Walk& walk, uint32_t count, uint64_t place) {
  const size_t bytes = static_cast<size_t>(count) * kSectorSize;
  const Address start = CurrentAddress();
  for (size_t p = 0; p < sizeof kPatterns; ++p) {
    const bool addressed = p + 1 < sizeof kPatterns;
    FillPattern(walk.Data.first(bytes), count, kPatterns[p], place, addressed);
    GoTo(start);
    // Each write is timed: the zones' speeds, burst and sustained.
    const uint64_t written = ClockTicks();
    uint16_t result = WriteData(walk, walk.Data.first(bytes), count);
    if (result != 0) return result;
    RecordCommandTime(place, count, ElapsedMicroseconds(written), true);
    GoTo(start);
    result = ReadData(walk, walk.Check.first(bytes), count);
    if (result != 0) return result;
    if (std::memcmp(walk.Check.data(), walk.Data.data(), bytes) != 0) return ResultMismatch;
    if (p == 0 && LandedLower(walk, count, place, kPatterns[p])) {
      GoTo(start);
      return ResultMismatch;
    }
  }
  GoTo(start);
  return 0;
}

// The nondestructive mode: the sectors read and put into the journal (on
// the disk before anything is written), written with each sector's tag,
// read back and compared, then written with their data again, which is
// read back, and the journal emptied. A sector that cannot be read is not
// written. A journal that cannot be written ends the walk as a lost drive
// would: nothing more is written.
uint16_t KeepSectors(Walk& walk, uint32_t count, uint64_t place) {
  const size_t bytes = static_cast<size_t>(count) * kSectorSize;
  const Address start = CurrentAddress();
  ProbeJournal& journal = *walk.Settings.Journal;
  uint16_t result = ReadData(walk, walk.Saved.first(bytes), count);
  if (result != 0) return result;
  std::string error;
  if (!AppendJournalSectors(journal, place, count, walk.Saved.data(), error)) {
    WriteErrorLine(error + "; the test stops, nothing more is written");
    return ResultDriveGone;
  }
  for (uint32_t i = 0; i < count; ++i)
    MakeProbeTag(journal.Run, place + i, walk.Data.data() + static_cast<size_t>(i) * kSectorSize);
  GoTo(start);
  result = WriteData(walk, walk.Data.first(bytes), count);
  if (result == 0) {
    GoTo(start);
    result = ReadData(walk, walk.Check.first(bytes), count);
    if (result == 0 && std::memcmp(walk.Check.data(), walk.Data.data(), bytes) != 0)
      result = ResultMismatch;
  }
  if (result == ResultDriveGone) return result;
  // The data go back whatever the patterns found.
  GoTo(start);
  uint16_t back = WriteData(walk, walk.Saved.first(bytes), count);
  if (back == 0) {
    GoTo(start);
    back = ReadData(walk, walk.Check.first(bytes), count);
    if (back == 0 && std::memcmp(walk.Check.data(), walk.Saved.data(), bytes) != 0)
      back = ResultMismatch;
  }
  // A drive that went away keeps the batch in the journal for the next start.
  if (back == ResultDriveGone) return back;
  if (!ClearJournal(journal, error)) {
    WriteErrorLine(error + "; the test stops, nothing more is written");
    return ResultDriveGone;
  }
  GoTo(start);
  return result != 0 ? result : back;
}

// One command's check of count sectors from the current address (place is
// its LBA: the sectors walked before it); the address is left anywhere. 0,
// or the first failure's result. More than 256 sectors are addressed by
// their LBA, which only the 48-bit commands carry with such a count.
uint16_t CheckSectors(Walk& walk, SurfaceMode mode, uint32_t count, uint64_t place) {
  if (count > kMost28BitSectors && Drive.LbaMode == 0) {
    Drive.LbaMode = 1;
    Drive.Lba = place;
  }
  const size_t bytes = static_cast<size_t>(count) * kSectorSize;
  switch (mode) {
    case SurfaceMode::Verify: {
      // Every verification clears the buffer. After the first one has
      // cleared all of it, only the first sector can become non-zero again
      // (a repair's read back, which clears the rest itself), so the later
      // ones clear that sector only: the buffer ends exactly as if each had
      // cleared all 32 KB.
      const uint16_t result = VerifySectors(Drive.DriveNumber, walk.VerifyArea, count);
      walk.VerifyArea = walk.Area.first(kSectorSize);
      return result;
    }
    case SurfaceMode::Read:
      return ReadData(walk, walk.Data.first(bytes), count);
    case SurfaceMode::Write:
      return WriteAddressedPatterns(walk, count, place);
    case SurfaceMode::Nondestructive:
      return KeepSectors(walk, count, place);
  }
  return 0;
}

// Zeros over the failing sector, then a read back that tells whether the
// drive took them. The address stays on the sector for both commands. The
// verify walk writes the TransferBuffer's first sector, which its verify
// has cleared; the others their own zeros, and check that they read back.
uint16_t RepairSector(Walk& walk) {
  Drive.IncrementMode = 0;
  if (walk.Settings.Mode == SurfaceMode::Verify) {
    Drive.LastResult = WriteSectors(Drive.DriveNumber, walk.Area.first(kSectorSize), 1);
    if (Drive.LastResult != ResultDriveGone)
      Drive.LastResult = ReadSectors(Drive.DriveNumber, walk.Area, 1);
  } else {
    const std::span<uint8_t> sector = walk.Data.first(kSectorSize);
    std::memset(sector.data(), 0, kSectorSize);
    // A rewrite the drive refused is no repair, whatever the read finds.
    const uint16_t written = WriteSectors(Drive.DriveNumber, sector, 1);
    Drive.LastResult =
        written == ResultDriveGone ? written : ReadSectors(Drive.DriveNumber, sector, 1);
    if (Drive.LastResult == 0) Drive.LastResult = written;
    // A drive that loses writes reads back what it held: the zeros must be
    // there.
    if (Drive.LastResult == 0 &&
        std::any_of(sector.begin(), sector.end(), [](uint8_t byte) { return byte != 0; })) {
      Drive.LastResult = ResultMismatch;
    }
  }
  Drive.IncrementMode = 1;
  RecordRepair(Drive.LastResult);
  if (Drive.LastResult == 0) ++Surface.RepairedCount;
  return Drive.LastResult;
}

// The re-reads of a sector whose check failed (verify and read modes), up
// to kSurfaceRereads checks in all: 0 when one read it, ResultDriveGone
// when the drive went away, else the last failure's result.
uint16_t RereadFailing(Walk& walk, SurfaceMode mode, const Address& start, uint64_t place) {
  if (mode == SurfaceMode::Write) return Drive.LastResult;
  uint16_t result = Drive.LastResult;
  for (int check = 1; check < kSurfaceRereads && result != 0 && result != ResultDriveGone;
       ++check) {
    GoTo(start);
    result = CheckSectors(walk, mode, 1, place);
  }
  return result;
}

// A command that got no answer (a timeout, a host error, a reset by the
// kernel) says nothing of the sector: the way said so in a line and asked
// whether the drive answers again. The sector is checked once more; when
// that gets no answer either, the walk ends (walk.NoAnswer).
uint16_t CheckAfterLost(Walk& walk, SurfaceMode mode, const Address& start, uint64_t place) {
  GoTo(start);
  const uint16_t again = CheckSectors(walk, mode, 1, place);
  if (again != 0 && again != ResultDriveGone && LastCommandLost()) EndAtNoAnswer(walk);
  return again;
}

// One sector, one command (and its repair), checked as mode says; a
// failing one is read again, and one that then reads is recovered, not
// defective; a command that got no answer is no failure (CheckAfterLost).
// False when the drive went away at the sector's check, or stopped
// answering: it is not counted.
bool WalkOneSector(Walk& walk, SurfaceMode mode) {
  const Address start = CurrentAddress();
  SurfaceSector sector = SectorAt(WalkPlace(), start);
  const uint64_t started = ClockTicks();
  Drive.LastResult = CheckSectors(walk, mode, 1, sector.Lba);
  if (Drive.LastResult != 0 && Drive.LastResult != ResultDriveGone && LastCommandLost())
    Drive.LastResult = CheckAfterLost(walk, mode, start, sector.Lba);
  if (walk.NoAnswer) {
    GoTo(start);
    return false;
  }
  if (Drive.LastResult == ResultDriveGone) {
    EndAtGone(walk, sector, Drive.LastResult);
    return false;
  }
  const uint32_t micros = ElapsedMicroseconds(started);
  uint16_t firstResult = Drive.LastResult;
  uint16_t extended = kNoExtendedError;
  bool recovered = false;
  if (firstResult != 0 && sector.Lba == walk.Suspect.Place) walk.Suspect.FailedAgain = true;
  if (firstResult != 0) {
    extended = ReadExtendedErrorAfterFailure(walk.CompactFlash);
    const uint16_t again = RereadFailing(walk, mode, start, sector.Lba);
    if (again == ResultDriveGone) {
      EndAtGone(walk, sector, again);
      return false;
    }
    recovered = again == 0;
  }
  Drive.LastResult = recovered ? 0 : firstResult;
  RecordSectorTime(micros);
  sector.Result = Drive.LastResult;
  if (recovered) {
    RecordRecoveredSector(firstResult, extended);
    ++Surface.RecoveredCount;
    sector.Result = firstResult;
    if (walk.Hooks.Recovered) {
      walk.Hooks.Recovered(walk.Hooks.Context, sector);
    } else if (walk.Hooks.Passed) {
      walk.Hooks.Passed(walk.Hooks.Context, sector);
    }
  } else if (Drive.LastResult == 0) {
    if (walk.Settings.Mode != SurfaceMode::Write) RecordCommandTime(sector.Lba, 1, micros, false);
    if (walk.Hooks.Passed) walk.Hooks.Passed(walk.Hooks.Context, sector);
  } else {
    if (walk.Hooks.Failed) walk.Hooks.Failed(walk.Hooks.Context, sector);
    RecordFailingSector(Drive.LastResult);
    RecordExtendedError(extended);
    ++Surface.DefectiveCount;
    if (Surface.RepairWanted) {
      GoTo(start);
      const uint16_t readBack = RepairSector(walk);
      if (walk.Hooks.Repaired) walk.Hooks.Repaired(walk.Hooks.Context, readBack);
    }
  }
  RecordWalkTime(ElapsedMicroseconds(started));
  GoTo(After(start, 1));
  const bool gone = Drive.LastResult == ResultDriveGone;
  Drive.LastResult = 0;
  // Gone during the repair: the sector was counted.
  if (gone) EndAtGone(walk, sector, sector.Result);
  return true;
}

// What became of a batch.
enum class BatchOutcome : uint8_t {
  Passed,  // its sectors passed and are recorded (or the drive went away)
  Failed,  // a sector failed: the batch is walked again one sector a command
  Slow,    // clean but slow after a slow one: walked again to time each sector
};

// count sectors in one command, from the current address. A batch that
// passed is recorded as one (its sectors share its time) and the address
// moves past it; one walked again leaves the address at its start. A clean
// batch slower than the pace learnt (batch_pace.h) is counted slow; it is
// walked again only when the batch before it was slow too, so that one
// stall (the host's, or a card's garbage collection) costs no command,
// while a run of slow sectors is timed sector by sector. A drive that went
// away ends the walk (Gone) with none of them counted.
BatchOutcome WalkBatch(Walk& walk, uint32_t count) {
  const Address start = CurrentAddress();
  const uint64_t started = ClockTicks();
  const uint16_t result = CheckSectors(walk, walk.Settings.Mode, count, WalkPlace());
  if (result == ResultDriveGone) {
    EndAtGone(walk, SectorAt(WalkPlace(), start), result);
    return BatchOutcome::Passed;
  }
  const uint32_t micros = ElapsedMicroseconds(started);
  // The drive names the sector it failed at: its place for the re-walk
  // from the registers, then its extended error code, before any other
  // command.
  // (The write mode's check is not read again, and a timeout or a command
  // that got no answer names no sector.)
  if (result != 0 && result <= 0xFF && walk.Settings.Mode != SurfaceMode::Write &&
      !LastCommandLost()) {
    walk.Suspect.Place = FailingPlaceOfBatch(WalkPlace(), count, Drive.LbaMode != 0);
    walk.Suspect.Extended = ReadExtendedErrorAfterFailure(walk.CompactFlash);
    walk.Suspect.Result = result;
    walk.Suspect.Micros = micros;
  }
  RecordWalkTime(micros);
  // A batch that passed gives its zone its speed, a slow one too.
  if (result == 0 && walk.Settings.Mode != SurfaceMode::Write)
    RecordCommandTime(WalkPlace(), count, micros, false);
  Drive.LastResult = 0;
  if (result != 0) {
    walk.LastBatchSlow = false;
    GoTo(start);
    return BatchOutcome::Failed;
  }
  const bool slow = walk.Pace.Slow(micros);
  walk.Pace.Add(count, walk.Settings.Batch, micros);
  if (slow) RecordSlowBatch();
  if (slow && walk.LastBatchSlow) {
    GoTo(start);
    return BatchOutcome::Slow;
  }
  walk.LastBatchSlow = slow;
  RecordBatchTime(count, micros);
  const SurfaceSector first = SectorAt(WalkPlace() - count, start);
  if (walk.Hooks.PassedBatch) {
    walk.Hooks.PassedBatch(walk.Hooks.Context, first, count);
    GoTo(After(start, count));
    return BatchOutcome::Passed;
  }
  Address at = start;
  for (uint32_t i = 0; i < count; ++i) {
    if (walk.Hooks.Passed) walk.Hooks.Passed(walk.Hooks.Context, SectorAt(first.Lba + i, at));
    at = After(at, 1);
  }
  GoTo(at);
  return BatchOutcome::Passed;
}

// After the re-walk of a batch that failed: the sector the drive named
// failed in the batch; when the re-walk read it at once, it is recovered
// (one that failed again was recorded by the re-walk).
void SettleFailedBatch(Walk& walk) {
  const FailedBatchSuspect suspect = std::exchange(walk.Suspect, FailedBatchSuspect{});
  if (suspect.Place == UINT64_MAX || suspect.FailedAgain) return;
  RecordRecoveredSectorAt(suspect.Place, suspect.Result, suspect.Extended, suspect.Micros);
  ++Surface.RecoveredCount;
  if (walk.Hooks.Recovered) {
    const SurfaceRecord& record = LastSurfaceRecord();
    SurfaceSector sector{suspect.Place, 0, 0, 0, suspect.Result, true};
    const uint32_t perCylinder = static_cast<uint32_t>(record.Heads) * record.Sectors;
    if (perCylinder != 0 && suspect.Place < uint64_t{perCylinder} * record.Cylinders) {
      sector.Cylinder = static_cast<uint16_t>(suspect.Place / perCylinder);
      sector.Head = static_cast<uint8_t>(suspect.Place / record.Sectors % record.Heads);
      sector.Sector = static_cast<uint8_t>(suspect.Place % record.Sectors + 1);
      sector.ByLba = false;
    }
    walk.Hooks.Recovered(walk.Hooks.Context, sector);
  }
}

// A signal to end the program, or the front end's wish.
bool StopWanted(const Walk& walk) {
  return PendingEndSignal() != 0 ||
         (walk.Hooks.StopWanted && walk.Hooks.StopWanted(walk.Hooks.Context));
}
}  // namespace

const char* SurfaceSetupReason(SurfaceSetup setup) {
  switch (setup) {
    case SurfaceSetup::Ready:
      return "";
    case SurfaceSetup::NoIdentify:
      return "Error reading ID Data";
    case SurfaceSetup::NoSectors:
      return "The drive reports no sectors";
  }
  return "";
}

void StartSurfaceTest() {
  Surface.DefectiveCount = 0;
  Surface.RepairedCount = 0;
  Surface.RecoveredCount = 0;
  Drive.TotalSectors = 0;
  Surface.SurfaceLeft = 0;
  StartSurfaceRecord();
}

SurfaceSetup IdentifySurface(uint8_t* identify, uint32_t settleMilliseconds, bool reset) {
  if (reset) {
    Drive.LastResult = SoftReset();
    if (settleMilliseconds != 0) SleepMilliseconds(settleMilliseconds);
  }
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, identify);
  // A drive that did not answer may still be settling after the reset.
  if (Drive.LastResult != 0 && settleMilliseconds == 0) {
    SleepMilliseconds(kSurfaceSettleMilliseconds);
    Drive.LastResult = IdentifyDrive(Drive.DriveNumber, identify);
  }
  if (Drive.LastResult != 0) return SurfaceSetup::NoIdentify;
  LoadGeometry(Drive.DriveNumber);
  const uint32_t chs = ChsSectors();
  // A card whose LBA reaches beyond its geometry is tested to its last
  // sector (as many as the walk counts).
  Drive.TotalSectors = chs;
  if (chs != 0) {
    const uint64_t lba = std::min<uint64_t>(IdentifyLbaSectors(identify), kSurfaceMostSectors);
    if (lba > chs) Drive.TotalSectors = lba;
  }
  RecordTestedGeometry(identify);
  // A zero geometry has nothing to walk; sending it to the drive as its
  // parameters would only confuse it.
  return Drive.TotalSectors == 0 ? SurfaceSetup::NoSectors : SurfaceSetup::Ready;
}

void SetSurfaceGeometry(uint32_t settleMilliseconds) {
  Drive.LastResult = InitDriveParameters(Drive.DriveNumber, static_cast<uint8_t>(Drive.MaxHead - 1),
                                         Drive.MaxSector);
  if (settleMilliseconds != 0) SleepMilliseconds(settleMilliseconds);
  SetSurfaceLeft(Drive.TotalSectors);
  Drive.Cylinder = 0;
  Drive.Head = 0;
  Drive.Sector = 1;
  Drive.SectorCount = 1;
}

uint32_t SurfaceBatchLimit(SurfaceMode mode, const char*& why) {
  uint32_t limit = kMost48BitSectors;
  why = "";
  if (!DriveHasLba48(Drive.DriveNumber)) {
    limit = kMost28BitSectors;
    why = "the card has no 48-bit commands";
  }
  if (mode != SurfaceMode::Verify) {
    const uint32_t most = std::max<uint32_t>(MostCommandDataBytes() / kSectorSize, 1);
    if (most < limit) {
      limit = most;
      why = "the kernel moves no more in one command";
    }
  }
  return limit;
}

void SetSurfaceStart(uint64_t first) {
  first = std::min(first, Drive.TotalSectors);
  const uint32_t perCylinder = static_cast<uint32_t>(Drive.MaxHead) * Drive.MaxSector;
  if (first < ChsSectors() && perCylinder != 0) {
    Drive.Cylinder = static_cast<uint16_t>(first / perCylinder);
    Drive.Head = static_cast<uint8_t>(first / Drive.MaxSector % Drive.MaxHead);
    Drive.Sector = static_cast<uint8_t>(first % Drive.MaxSector + 1);
  }
  // Beyond the geometry the walk takes its LBA from its place.
  SetSurfaceLeft(Drive.TotalSectors - first);
  RecordWalkStart(first);
}

void SetSurfaceRange(uint64_t first, uint64_t last) {
  SetSurfaceStart(first);
  last = std::min(last, Drive.TotalSectors - 1);
  SetSurfaceLeft(last >= first ? last - first + 1 : 0);
  RecordWalkEnd(last);
}

uint8_t SurfacePioBlock(SurfaceTransfer transfer, const uint8_t* identify) {
  return transfer == SurfaceTransfer::Pio ? PioBlockSize(identify) : 0;
}

std::string SurfaceTransferText(SurfaceTransfer transfer, uint8_t block) {
  std::string text = SurfaceTransferName(transfer);
  if (transfer == SurfaceTransfer::Pio && block != 0)
    text += " in blocks of " + std::to_string(block);
  return text;
}

SurfaceTransfer ChooseSurfaceTransfer(SurfaceMode mode) {
  if (mode == SurfaceMode::Verify) return SurfaceTransfer::None;
  return DmaUsable(Drive.DriveNumber, WholeTransferArea()) ? SurfaceTransfer::Dma
                                                           : SurfaceTransfer::Pio;
}

void WalkSurface(const SurfaceWalkHooks& hooks, const SurfaceWalkSettings& settings) {
  Walk walk{hooks,
            settings,
            WholeTransferArea(),
            WholeTransferArea(),
            {},
            {},
            {},
            0,
            {},
            false,
            false,
            false,
            {},
            false};
  // Never more than one command takes here: the drive's count, the
  // kernel's most for one request.
  const char* limitReason = "";
  walk.Settings.Batch = std::clamp<uint32_t>(
      settings.Batch, 1, std::min(kMaxSurfaceBatch, SurfaceBatchLimit(settings.Mode, limitReason)));
  if (settings.Mode == SurfaceMode::Verify) walk.Settings.Transfer = SurfaceTransfer::None;
  walk.Block = SurfacePioBlock(walk.Settings.Transfer, LastSurfaceRecord().Identify);
  // Read and write modes hold a batch's data (twice for write); where the
  // memory is short the batches are made smaller until it fits.
  while (settings.Mode != SurfaceMode::Verify) {
    const size_t bytes = static_cast<size_t>(walk.Settings.Batch) * kSectorSize;
    if (walk.Data.Assign(bytes) &&
        (settings.Mode == SurfaceMode::Read || walk.Check.Assign(bytes)) &&
        (settings.Mode != SurfaceMode::Nondestructive || walk.Saved.Assign(bytes)))
      break;
    if (walk.Settings.Batch == 1) {
      WriteErrorLine("no memory for the surface test's data");
      std::abort();
    }
    walk.Settings.Batch /= 2;
  }
  RecordWalkSettings(settings.Mode, walk.Settings.Batch, walk.Settings.Transfer);
  walk.CompactFlash = IdentifyIsCompactFlash(LastSurfaceRecord().Identify);
  RecordZoneStart(Surface.ZoneSectors, walk.Settings.Batch);
  // The walk needs the address to advance after every sector, whatever the
  // interpreter left in IncrementMode.
  Drive.IncrementMode = 1;
  // Beyond the geometry's last sector the walk goes on by LBA; no batch
  // spans the two.
  const uint32_t chsEnd = ChsSectors();
  const uint8_t lbaMode = Drive.LbaMode;
  Drive.LbaMode = 0;
  uint64_t left = Surface.SurfaceLeft;
  bool stopped = false;
  while (left != 0 && !stopped) {
    const uint64_t place = WalkPlace();
    if (place >= chsEnd && Drive.LbaMode == 0) {
      Drive.LbaMode = 1;
      Drive.Lba = place;
    }
    uint64_t most = std::min<uint64_t>(walk.Settings.Batch, left);
    if (place < chsEnd) most = std::min<uint64_t>(most, chsEnd - place);
    const uint32_t count = static_cast<uint32_t>(most);
    const BatchOutcome outcome = count > 1 ? WalkBatch(walk, count) : BatchOutcome::Failed;
    if (outcome == BatchOutcome::Passed) {
      if (walk.Gone) break;
      left -= count;
      SetSurfaceLeft(left);
    } else {
      // One sector a command: the one-sector walk, or a batch walked again.
      // A slow batch passed its check: it is timed again by reads alone
      // (in write mode too, whose patterns it took), one command a sector.
      const SurfaceMode mode =
          outcome == BatchOutcome::Slow && walk.Settings.Mode == SurfaceMode::Write
              ? SurfaceMode::Read
              : walk.Settings.Mode;
      uint32_t walked = 0;
      for (uint32_t i = 0; i < count && !stopped; ++i, ++walked) {
        if (!WalkOneSector(walk, mode)) break;
        --left;
        SetSurfaceLeft(left);
        if (walk.Gone) break;
        if (left != 0 && i + 1 < count && StopWanted(walk)) stopped = true;
      }
      if (walk.Gone) break;
      if (walked == count) SettleFailedBatch(walk);
      walk.Suspect = {};
    }
    if (!stopped && left != 0 && StopWanted(walk)) stopped = true;
  }
  Drive.LbaMode = lbaMode;
}
