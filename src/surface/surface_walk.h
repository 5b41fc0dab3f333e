// The surface test's engine, shared by the menu's screen and the command
// line: the drive's preparation, the walk over its sectors with the repair
// of failing ones, and the record the report, list and map are written from
// (surface_report.h). What is shown while it runs is the front end's: the
// walk tells it through hooks.
#pragma once

#include <cstdint>
#include <string>

#include "surface/surface_report.h"

// How the preparation ended.
enum class SurfaceSetup : uint8_t { Ready, NoIdentify, NoSectors };

// The reason FinishSurfaceRecord keeps for a test that did not start.
const char* SurfaceSetupReason(SurfaceSetup setup);

// Resets the counters and starts the record (and its clock).
void StartSurfaceTest();

// The most sectors one walk counts: every sector a 48-bit LBA reaches (a
// card's words 100-103 could claim more).
constexpr uint64_t kSurfaceMostSectors = 0x1000000000000ull;

// The menu's settling time after the soft reset and after INITIALIZE DRIVE
// PARAMETERS. The command line waits only for the drive: it goes on when
// BSY clears and gives an IDENTIFY that failed one more try after this
// time.
constexpr uint32_t kSurfaceSettleMilliseconds = 1000;

// A soft reset (unless reset is false) and its settling time
// (settleMilliseconds; 0: a second IDENTIFY after kSurfaceSettleMilliseconds
// if the first fails), IDENTIFY
// DEVICE into identify (512 bytes), the drive's geometry into the drive state (MaxCylinder,
// MaxHead, MaxSector, TotalSectors) and into the record. TotalSectors is the geometry's product, or
// the card's LBA count (IDENTIFY words 60-61, or 100-103 with the 48-bit set) where that is larger,
// up to kSurfaceMostSectors.
SurfaceSetup IdentifySurface(uint8_t* identify,
                             uint32_t settleMilliseconds = kSurfaceSettleMilliseconds,
                             bool reset = true);

// Gives the drive the geometry the walk uses (INITIALIZE DRIVE PARAMETERS
// and its settling time, which may be 0) and puts the walk's start in the drive state: the address
// 0/0/1, SurfaceLeft (and LoopCount, as far as it goes) the sectors to walk.
void SetSurfaceGeometry(uint32_t settleMilliseconds = kSurfaceSettleMilliseconds);

// After SetSurfaceGeometry: the walk starts at sector first (below
// TotalSectors) instead of 0, by C/H/S within the geometry and by LBA
// beyond it; the sectors before it are not walked and count as not tested.
void SetSurfaceStart(uint64_t first);
// The same, with the walk ending after sector last (first <= last, both
// below TotalSectors): the sectors after it count as not tested.
void SetSurfaceRange(uint64_t first, uint64_t last);

// One sector as the walk reports it: its place in the walk (the count of
// sectors before it, its LBA in the tested geometry), its address, and the
// result of its command (0, the error register, or FFFFh for a timeout).
struct SurfaceSector {
  uint64_t Lba;
  uint16_t Cylinder;
  uint8_t Head;
  uint8_t Sector;
  uint16_t Result;
  bool ByLba;  // beyond the geometry's reach: addressed by its LBA alone
};

// What the walk tells its front end; every hook may be left empty.
struct SurfaceWalkHooks {
  void* Context = nullptr;
  // A sector passed.
  void (*Passed)(void* context, const SurfaceSector& sector) = nullptr;
  // count sectors from first passed in one batch; when set, it is called
  // once for them in place of Passed for each.
  void (*PassedBatch)(void* context, const SurfaceSector& first, uint32_t count) = nullptr;
  // A sector failed; it is recorded and counted, its repair (if wanted)
  // follows.
  void (*Failed)(void* context, const SurfaceSector& sector) = nullptr;
  // A sector failed (its Result) and then read: recovered, recorded and
  // counted apart. Without this hook Passed is told.
  void (*Recovered)(void* context, const SurfaceSector& sector) = nullptr;
  // The repair of the sector that failed last: readBack is the result of the
  // read after the rewrite, 0 when the drive took it.
  void (*Repaired)(void* context, uint16_t readBack) = nullptr;
  // Asked after every sector but the last: true ends the walk there.
  bool (*StopWanted)(void* context) = nullptr;
  // The drive went away (a card pulled out, its adapter removed) and the
  // walk ends: at this sector's verify (its Result is ResultDriveGone: it is
  // neither counted nor recorded), or during its repair (it was counted).
  void (*Gone)(void* context, const SurfaceSector& sector) = nullptr;
};

// How the walk checks the sectors: the mode, and the sectors per command
// (1 to kMaxSurfaceBatch; above 256 only as SurfaceBatchLimit allows).
constexpr uint32_t kMaxSurfaceBatch = 65536;
struct ProbeJournal;
struct SurfaceWalkSettings {
  SurfaceMode Mode = SurfaceMode::Verify;
  uint32_t Batch = 1;
  // How read and write modes move data; verify moves none.
  SurfaceTransfer Transfer = SurfaceTransfer::Pio;
  // Nondestructive: each batch's data go into this journal before the
  // batch is written, and out of it once they are back.
  ProbeJournal* Journal = nullptr;
};

// The one place the transfer is chosen: none for verify, DMA where the
// drive and the way it is reached take it (a READ DMA of the sector at
// the drive state's address is tried, the address stays), else PIO.
SurfaceTransfer ChooseSurfaceTransfer(SurfaceMode mode);

// The READ/WRITE MULTIPLE block the read and write modes, the backup and
// the restore move PIO data in: the drive's multiple setting in identify
// where the way of reaching it agrees (PioBlockSize), 0 (a sector a data
// request) where not, and for any transfer but PIO.
uint8_t SurfacePioBlock(SurfaceTransfer transfer, const uint8_t* identify);
// How the data move, for the first line: "none", "dma", "pio", or "pio in
// blocks of N".
std::string SurfaceTransferText(SurfaceTransfer transfer, uint8_t block);

// The most sectors one command of the walk may check on the selected drive
// with the mode: 256 by the 28-bit commands, 65,536 by the 48-bit ones where
// the drive's IDENTIFY data show the set, and for read and write no more
// than the way of reaching the drive moves in one command (the kernel's
// limit behind the pass-through). why says what set the limit.
uint32_t SurfaceBatchLimit(SurfaceMode mode, const char*& why);

// Walks Surface.SurfaceLeft sectors from the drive state's address in address order,
// counting SurfaceLeft down (and LoopCount with it, as far as 32 bits go); past the geometry's last
// sector by LBA (the drive state's addressing is given back at the end); no batch spans the two.
// Each sector is checked as the mode says (one READ VERIFY, a read, or four patterns written, read
// back and compared), timed into the record; a failing one is recorded, counted in DefectiveCount
// and, when RepairWanted, rewritten with zeros and read back (RepairedCount counts those the drive
// took). SurfaceLeft is left at the sectors not walked. A signal to end the program (see
// end_signals.h) ends the walk after the command in progress; a drive that went away ends it at
// once.
//
// A sector whose check fails is read again (verify and read modes), up to
// kSurfaceRereads checks in all (flaky_sectors.h); one that then reads is
// recovered: recorded and counted apart (RecoveredCount), not defective. A
// CompactFlash card's extended error code is read after each failure.
//
// With batches, a command checks up to Batch sectors, from the first one
// on; a batch that fails is walked again one sector a command, so the
// failing sectors, counts and repairs are those of the one-sector walk. The
// sectors of a batch that passed share its time, and are recorded once for
// the batch. The walk learns its pace from its batches: a clean batch that
// takes more than kSlowBatchFactor times the median batch so far (and more
// than kSlowBatchLeastMicros; batch_pace.h) is counted slow and recorded as
// it took, not walked again, unless the batch before it was slow too: then
// it is walked again one sector a command by reads (READ VERIFY in verify
// mode), so each slow sector of a slow run shows with its own time. So one
// stall costs no command, and a clean card takes the same commands in
// every round. A batch of more than 256 sectors goes by LBA and the 48-bit
// commands; its sectors are reported, and walked again, at their C/H/S as
// in the one-sector walk.
void WalkSurface(const SurfaceWalkHooks& hooks, const SurfaceWalkSettings& settings = {});
