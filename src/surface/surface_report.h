// What the surface test keeps for its reports, and the files it writes from
// it when it ends (--report, --bad-sectors, --map). Every READ VERIFY is
// timed; per sector only what the reports need is kept: a histogram of time
// classes, the slowest sectors, the slowest time and the errors of each map
// cell, and every failing sector with its error and the repair's outcome
// (the most of them in a file, not in memory, when many fail). The files are
// written as they are made, so neither takes memory by the card's size.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "drive/drive_reach.h"
#include "platform/clock/tick_clock.h"
#include "platform/files/report_files.h"
#include "surface/surface_zones.h"

// Time classes: below 1, 2, 5, 10, 20, 50, 150, 500 ms, and 500 ms or more.
constexpr int kTimeClasses = 9;
constexpr uint32_t kTimeClassBelowMicros[kTimeClasses - 1] = {1000,  2000,  5000,   10000,
                                                              20000, 50000, 150000, 500000};
constexpr size_t kSlowestKept = 20;
constexpr uint32_t kMapCellsWanted = 4000;

// What a failing sector's result means, in the order the map prefers when
// one cell holds several kinds.
enum SurfaceErrorKind : uint8_t {
  kErrorKindTimeout,
  kErrorKindIdnf,
  kErrorKindUnc,
  kErrorKindAmnf,
  kErrorKindAbrt,
  kErrorKindOther,
  kErrorKinds
};

// NotDone: the drive went away before the repair could end.
enum class RepairOutcome : uint8_t { NotWanted, RewriteOk, RewriteFailed, NotDone };
enum class SurfaceEnd : uint8_t {
  NotStarted,
  Finished,
  StoppedByKey,
  StoppedByEsc,
  DeviceRemoved,  // the drive went away during the walk
  NoAnswer,       // the drive stopped answering (a sector's commands got none twice)
  Interrupted,    // a signal (SIGINT, SIGTERM, SIGHUP) ended the program
};
// What the walk does to each sector: READ VERIFY, a read of the data, or
// patterns written, read back and compared.
enum class SurfaceMode : uint8_t { Verify, Read, Write, Nondestructive };
// How the walk's data moved: none (verify), by PIO or by DMA.
enum class SurfaceTransfer : uint8_t { None, Pio, Dma };
// The result of a sector whose data read back differ from those written.
constexpr uint16_t ResultMismatch = 0x0400;

// No extended error code was read (the card is not CompactFlash, or the
// command failed).
constexpr uint16_t kNoExtendedError = 0xFFFF;

struct FailingSector {
  uint64_t Lba;
  uint16_t Result;  // the verify's result: the error register, or FFFFh timeout
  uint32_t Micros;
  RepairOutcome Repair;
  // Recovered: the sector failed (Result) and then read on a re-read: not
  // defective, a flaky sector of its own kind.
  bool Recovered = false;
  // The CFA extended error code REQUEST EXTENDED ERROR gave right after the
  // failure, or kNoExtendedError.
  uint16_t Extended = kNoExtendedError;
};

struct TimedSector {
  uint64_t Lba;
  uint32_t Micros;
};

// Cells of the map: runs of SectorsPerCell sectors in address order, laid
// out Columns to a row.
struct MapLayout {
  uint64_t SectorsPerCell = 0;
  uint32_t Cells = 0;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
};

struct SurfaceRecord {
  std::string Started, Ended;  // UTC, ISO 8601
  ReportFiles Files;           // where the files go, if wanted
  DriveReach Reach;            // how the drive was reached
  bool Identified = false;
  uint8_t Identify[512] = {};
  uint16_t Cylinders = 0;  // the geometry tested
  uint8_t Heads = 0, Sectors = 0;
  uint64_t TotalSectors = 0;
  bool RepairWanted = false;
  SurfaceMode Mode = SurfaceMode::Verify;
  uint32_t Batch = 1;  // sectors per command
  SurfaceTransfer Transfer = SurfaceTransfer::None;
  uint16_t BlockSize = 512;  // of the bad-sector list
  uint64_t WalkMicros = 0;   // the time of the walk's commands, repairs included
  SurfaceEnd End = SurfaceEnd::NotStarted;
  bool NoAnswer = false;  // the walk ended because the drive stopped answering
  int Signal = 0;         // the signal that interrupted the test
  std::string NotStartedReason;
  // The first sector walked (0 but for a walk that starts further on) and
  // the counts.
  uint64_t FirstSector = 0;
  // The last sector the walk was to check: the card's last unless a range
  // ends it sooner.
  uint64_t LastSector = 0;
  uint64_t Tested = 0, Defective = 0, Repaired = 0;
  // Clean batches slower than the walk's rule allows (surface_walk.h).
  uint64_t SlowBatches = 0;
  // Sectors that failed and then read (in Failing, Recovered set), and
  // whether they count as defective for the exit code.
  uint64_t Recovered = 0;
  bool RecoveredCountsDefective = false;
  uint64_t Histogram[kTimeClasses] = {};
  std::vector<TimedSector> Slowest;  // slowest first; the earlier of equal times
  // Every failing sector in address order, however many fail: the earlier
  // ones (SpilledFailing of them) in an unnamed file (spool_file.h) once
  // Failing held kFailingHeld, the later ones in Failing. Read them with
  // ForEachFailingSector.
  std::vector<FailingSector> Failing;
  int FailingSpool = -1;
  uint64_t SpilledFailing = 0;
  int FailingLostError = 0;  // errno's value of a spill that failed: sectors were lost
  MapLayout Map;
  std::vector<uint32_t> CellSlowestMicros;
  // Bit n: a sector of kind n failed there; kCellRecovered: a sector
  // there was recovered.
  std::vector<uint8_t> CellErrors;
  // The walk: the cell the next sector belongs to and its sectors left.
  uint32_t Cell = 0;
  uint64_t CellSectorsLeft = 0;
  uint32_t LastMicros = 0;  // the time of the sector timed last
  // The speed by zone, and the write mode's writes (surface_zones.h).
  ZoneRecord Zones;
};

constexpr uint8_t kCellRecovered = 0x80;
static_assert(kErrorKinds < 8, "the error kinds leave the cell's top bit free");

// The failing sectors a record holds in memory before it spills them.
constexpr size_t kFailingHeld = 4096;

// Copies up to count of the record's failing sectors from the index-th on
// into out: how many (0 past the last), or -1 when the spilled ones cannot
// be read back or were not all kept (FailingLostError).
long long FailingSectorsAt(const SurfaceRecord& record, uint64_t index, FailingSector* out,
                           size_t count);

// Calls visit(const FailingSector&) for each failing sector in address
// order; false when they could not all be read.
template <class Visit>
bool ForEachFailingSector(const SurfaceRecord& record, Visit&& visit) {
  FailingSector chunk[256];
  for (uint64_t index = 0;;) {
    const long long got = FailingSectorsAt(record, index, chunk, std::size(chunk));
    if (got < 0) return false;
    if (got == 0) return true;
    for (long long i = 0; i < got; ++i) visit(chunk[i]);
    index += static_cast<uint64_t>(got);
  }
}

// Microseconds since a reading of ClockTicks, at most 32 bits.
inline uint32_t ElapsedMicroseconds(uint64_t since) {
  return TicksToMicroseconds(ClockTicks() - since);
}

// The test's steps, in the order the surface test calls them.
void StartSurfaceRecord();
void RecordTestedGeometry(const uint8_t* identify);
// A walk that starts at sector first rather than at 0: the sectors before
// it count as not tested.
void RecordWalkStart(uint64_t first);
// A walk that ends at sector last rather than the card's last.
void RecordWalkEnd(uint64_t last);
// A walk that goes on where an earlier one stopped, after RecordWalkStart
// of the sector it goes on from: the record holds the earlier part (from
// first, its counts, times and failing sectors) as if walked now.
void RecordEarlierPart(uint64_t first, uint64_t tested, const uint64_t (&histogram)[kTimeClasses],
                       const std::vector<TimedSector>& slowest,
                       const std::vector<FailingSector>& failing, uint64_t walkMicros);
void RecordSectorTime(uint32_t micros);
// count sectors from the next one timed, checked by one command that took
// micros: they share its time, the remainder to the first ones, exactly as
// count calls of RecordSectorTime would record them.
void RecordBatchTime(uint32_t count, uint32_t micros);
// A clean batch the walk found slow (it is recorded as any batch too).
void RecordSlowBatch();
// How the walk runs, before it starts.
void RecordWalkSettings(SurfaceMode mode, uint32_t batch, SurfaceTransfer transfer);
void RecordWalkTime(uint64_t micros);
// The zones, before the walk: chosen is the user's zone size in sectors (0
// for 1 % of the card), batch the walk's.
void RecordZoneStart(uint64_t chosen, uint32_t batch);
// A command that passed, for the zones: sectors from LBA first in micros;
// write for a write of the write mode.
void RecordCommandTime(uint64_t first, uint32_t sectors, uint32_t micros, bool write);
// Closes the zones after the walk (FinishSurfaceRecord does it too).
void FinishZoneRecord();
void RecordFailingSector(uint16_t result);
// The sector timed last failed with result and then read: recovered.
void RecordRecoveredSector(uint16_t result, uint16_t extended);
// The same for the sector at lba, walked already, after the last failing
// sector recorded (address order is kept).
void RecordRecoveredSectorAt(uint64_t lba, uint16_t result, uint16_t extended, uint32_t micros);
// The extended error code of the failing sector recorded last.
void RecordExtendedError(uint16_t code);
// The walk ended because the drive stopped answering.
void RecordNoAnswer();
void RecordRepair(uint16_t readBackResult);
// Ends the record and writes the files asked for. notStartedReason is empty
// when the sectors were walked. False when a file asked for could not be
// written (each such file is named on standard error in one line, and one
// that held an earlier run's content is removed).
bool FinishSurfaceRecord(const std::string& notStartedReason);
const SurfaceRecord& LastSurfaceRecord();

int TimeClass(uint32_t micros);
SurfaceErrorKind ErrorKindOf(uint16_t result);
const char* ErrorKindName(int kind);
const char* SurfaceModeName(SurfaceMode mode);
const char* SurfaceTransferName(SurfaceTransfer transfer);
// The names of the error register's bits set in result, "timeout" for FFFFh.
std::vector<std::string> ErrorBitNames(uint16_t result);
// total: the sectors walked, when more than the geometry's product.
MapLayout ChooseMapLayout(uint16_t cylinders, uint8_t heads, uint8_t sectors, uint64_t total = 0);

// sectors over micros microseconds as sectors a second, without overflow
// for any 48-bit count; 0 for no time.
uint64_t SectorsPerSecond(uint64_t sectors, uint64_t micros);

// Where a document goes as it is made: into Text, which is written out to
// Fd (when it is one) whenever it holds kReportSinkChunk bytes, so a
// document of any length takes little memory. Failure: errno's value of the
// first write that failed, or -1 when the failing sectors could not be read.
constexpr size_t kReportSinkChunk = 65536;
struct ReportSink {
  int Fd = -1;
  std::string Text;
  int Failure = 0;
};
void Emit(ReportSink& sink, std::string_view text);
// Writes out what Text holds: 0, or the sink's failure.
int FlushSink(ReportSink& sink);

// The documents, made from a finished record into a sink.
void WriteSurfaceReportJson(const SurfaceRecord& record, ReportSink& sink);
void WriteSurfaceMapSvg(const SurfaceRecord& record, ReportSink& sink);
void WriteBadSectorList(const SurfaceRecord& record, ReportSink& sink);
// The same as text (empty when the failing sectors cannot be read).
std::string SurfaceReportJson(const SurfaceRecord& record);
std::string SurfaceMapSvg(const SurfaceRecord& record);
std::string BadSectorList(const SurfaceRecord& record);

// The writer of each format, in the order the files are written: the file
// named for the format gets what Write makes of the record.
struct ReportWriter {
  ReportFormat Format;
  void (*Write)(const SurfaceRecord& record, ReportSink& sink);
  bool EvenNotStarted;  // written also when the test did not start
};

inline constexpr ReportWriter kReportWriters[] = {
    {ReportFormat::Json, WriteSurfaceReportJson, true},
    {ReportFormat::BadSectors, WriteBadSectorList, false},
    {ReportFormat::Map, WriteSurfaceMapSvg, false},
};
static_assert(std::size(kReportWriters) == kReportFormatCount, "a writer for every format");

// The map's drawing: where a cell is, and the colours of classes and kinds.
struct CellBox {
  uint32_t X, Y, Width, Height;
};
CellBox MapCellBox(const MapLayout& layout, uint32_t cell);
const char* TimeClassColour(int timeClass);
const char* ErrorKindColour(int kind);
extern const char* const kUntestedColour;
// The colour of a cell whose failed sectors were all rewritten and read back.
extern const char* const kRepairedColour;
// The colour of a cell with a recovered sector and no failing one.
extern const char* const kRecoveredColour;
std::string TimeClassName(int timeClass);
