#include "surface/surface_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/keyboard_state.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_checks.h"
#include "platform/files/spool_file.h"
#include "platform/files/standard_output_file.h"
#include "platform/terminal/console.h"
#include "platform/terminal/end_signals.h"
#include "platform/terminal/error_line.h"
#include "standard/ata_codes.h"
#include "surface/surface_state.h"
#include "surface/surface_words.h"

namespace {
// The record of the test under way, kept in the surface state.
SurfaceRecord& record = Surface.Record;

constexpr uint32_t kMapColumns = 64;

struct WriterCall {
  const ReportWriter* Writer;
  const SurfaceRecord* Record;
};

int ProduceDocument(int fd, void* context) {
  const WriterCall& call = *static_cast<const WriterCall*>(context);
  ReportSink sink;
  sink.Fd = fd;
  call.Writer->Write(*call.Record, sink);
  const int failure = FlushSink(sink);
  // The failing sectors could not be read back: the file would miss some.
  return failure < 0 ? EIO : failure;
}

// The fault lies with the station, not the card: the operator is told on
// standard error, in one line, what became of the file. It is judged again
// as it is written: one that has become a file of the run, a device or a
// locked file since the start is left as it was; one whose new content
// could not be written whole is removed, so that no earlier run's file
// passes for this one's.
bool WriteOrComplain(const std::string& path, const ReportWriter& writer) {
  WriterCall call{&writer, &record};
  // --report=-: standard output, kept for the report alone.
  if (path == kStandardOutputName) {
    const int failure = ProduceDocument(StandardOutputFileFd(), &call);
    if (failure == 0) return true;
    WriteErrorLine(std::string("surface test: cannot write the report to standard output: ") +
                   std::strerror(failure));
    return false;
  }
  std::string error;
  bool removed = false;
  const FileContent content{ProduceDocument, &call};
  if (WriteFileAtomically(path, content, error, removed)) return true;
  if (record.FailingLostError != 0) {
    error = "cannot write " + path + ": the failing sectors could not be put aside (" +
            std::string(std::strerror(record.FailingLostError)) + ")";
  }
  struct stat left {};
  const bool present = ::lstat(path.c_str(), &left) == 0;
  if (removed) {
    WriteErrorLine("surface test: " + error + "; the old " + path + " is removed");
  } else if (present) {
    WriteErrorLine("surface test: " + error + "; the file is left as it was");
  } else {
    WriteErrorLine("surface test: " + error + "; " + path + " not written");
  }
  return false;
}

void CloseSpool(SurfaceRecord& r) {
  if (r.FailingSpool >= 0) ::close(r.FailingSpool);
  r.FailingSpool = -1;
}

// Moves the failing sectors held in memory to the spool; on a failure the
// sectors are lost, and the record says so.
void SpillFailing(SurfaceRecord& r) {
  if (r.FailingLostError == 0 && r.FailingSpool < 0) {
    r.FailingSpool = OpenSpoolFile(r.FailingLostError);
    if (r.FailingSpool < 0 && r.FailingLostError == 0) r.FailingLostError = EIO;
  }
  if (r.FailingLostError == 0) {
    const size_t bytes = r.Failing.size() * sizeof(FailingSector);
    r.FailingLostError = WriteAll(r.FailingSpool, r.Failing.data(), bytes);
  }
  r.SpilledFailing += r.Failing.size();
  r.Failing.clear();
}

// A file of a test that did not start would be empty; an earlier run's
// file of that name is removed, so that it does not pass for this card's.
void NotWritten(const std::string& path) {
  if (path.empty()) return;
  const bool removed = RemoveEarlierFile(path);
  WriteErrorLine("surface test not started (" + record.NotStartedReason + "): " + path +
                 " not written" + (removed ? "; the old " + path + " is removed" : ""));
}

// The smallest divisor of sectors that is at least wanted, or 0.
uint32_t DivisorAtLeast(uint32_t sectors, uint32_t wanted) {
  for (uint32_t d = std::max<uint32_t>(wanted, 1); d <= sectors; ++d)
    if (sectors % d == 0) return d;
  return 0;
}
}  // namespace

uint64_t SectorsPerSecond(uint64_t sectors, uint64_t micros) {
  if (micros == 0) return 0;
  return sectors / micros * 1000000 + sectors % micros * 1000000 / micros;
}

int TimeClass(uint32_t micros) {
  int timeClass = 0;
  while (timeClass < kTimeClasses - 1 && micros >= kTimeClassBelowMicros[timeClass]) ++timeClass;
  return timeClass;
}

SurfaceErrorKind ErrorKindOf(uint16_t result) {
  if (result == ResultTimeout) return kErrorKindTimeout;
  if (result > 0xFF) return kErrorKindOther;
  if (result & ErrorIDNF) return kErrorKindIdnf;
  if (result & ErrorUNC) return kErrorKindUnc;
  if (result & ErrorAMNF) return kErrorKindAmnf;
  if (result & ErrorABRT) return kErrorKindAbrt;
  return kErrorKindOther;
}

const char* ErrorKindName(int kind) {
  static const char* const kNames[kErrorKinds] = {"timeout", "IDNF", "UNC",
                                                  "AMNF",    "ABRT", "other"};
  return kind >= 0 && kind < kErrorKinds ? kNames[kind] : "other";
}

std::vector<std::string> ErrorBitNames(uint16_t result) {
  if (result == ResultTimeout) return {"timeout"};
  if (result > 0xFF) return {};
  static const char* const kBits[8] = {"AMNF", "TK0NF", "ABRT", "MCR", "IDNF", "MC", "UNC", "BBK"};
  std::vector<std::string> names;
  for (int bit = 7; bit >= 0; --bit)
    if (result & (1 << bit)) names.emplace_back(kBits[bit]);
  return names;
}

// Cells of whole tracks when a cell must hold more than a track, else of a
// divisor of the track, so that no cell holds the end of one track and the
// start of the next.
MapLayout ChooseMapLayout(uint16_t cylinders, uint8_t heads, uint8_t sectors, uint64_t walked) {
  MapLayout layout;
  const uint64_t product = static_cast<uint64_t>(cylinders) * heads * sectors;
  const uint64_t total = product != 0 ? std::max(product, walked) : 0;
  if (total == 0) return layout;
  const uint64_t wanted = (total + kMapCellsWanted - 1) / kMapCellsWanted;
  if (wanted <= sectors) {
    layout.SectorsPerCell = DivisorAtLeast(sectors, static_cast<uint32_t>(wanted));
  } else {
    layout.SectorsPerCell = (wanted + sectors - 1) / sectors * sectors;
  }
  // At most kMapCellsWanted cells, so their count fits 32 bits.
  layout.Cells = static_cast<uint32_t>((total + layout.SectorsPerCell - 1) / layout.SectorsPerCell);
  layout.Columns = std::min(layout.Cells, kMapColumns);
  layout.Rows = (layout.Cells + layout.Columns - 1) / layout.Columns;
  return layout;
}

void StartSurfaceRecord() {
  StartTickClock();
  CloseSpool(record);
  record = SurfaceRecord();
  record.Started = UtcTimestamp();
  record.Reach = DescribeDriveReach();
  record.Files = Surface.Reports;
  record.BlockSize = Surface.BadBlockSize;
}

void RecordWalkSettings(SurfaceMode mode, uint32_t batch, SurfaceTransfer transfer) {
  record.Mode = mode;
  record.Batch = batch;
  record.Transfer = transfer;
}

void RecordWalkTime(uint64_t micros) { record.WalkMicros += micros; }

void RecordZoneStart(uint64_t chosen, uint32_t batch) {
  StartZones(record.Zones, record.TotalSectors, chosen, batch);
}

void FinishZoneRecord() { FinishZones(record.Zones); }

void RecordCommandTime(uint64_t first, uint32_t sectors, uint32_t micros, bool write) {
  if (write) {
    RecordWriteSpeed(record.Zones, first, sectors, micros);
  } else {
    RecordCommandSpeed(record.Zones, first, sectors, micros);
  }
}

const char* SurfaceModeName(SurfaceMode mode) {
  switch (mode) {
    case SurfaceMode::Verify:
      return "verify";
    case SurfaceMode::Read:
      return "read";
    case SurfaceMode::Write:
      return "write";
    case SurfaceMode::Nondestructive:
      return "nondestructive";
  }
  return "verify";
}

const char* SurfaceTransferName(SurfaceTransfer transfer) {
  switch (transfer) {
    case SurfaceTransfer::None:
      return "none";
    case SurfaceTransfer::Pio:
      return "pio";
    case SurfaceTransfer::Dma:
      return "dma";
  }
  return "none";
}

void RecordTestedGeometry(const uint8_t* identify) {
  record.Identified = true;
  std::copy(identify, identify + sizeof record.Identify, record.Identify);
  record.Cylinders = Drive.MaxCylinder;
  record.Heads = Drive.MaxHead;
  record.Sectors = Drive.MaxSector;
  record.TotalSectors = Drive.TotalSectors;
  record.LastSector = Drive.TotalSectors == 0 ? 0 : Drive.TotalSectors - 1;
  record.Map = ChooseMapLayout(record.Cylinders, record.Heads, record.Sectors, record.TotalSectors);
  record.CellSlowestMicros.assign(record.Map.Cells, 0);
  record.CellErrors.assign(record.Map.Cells, 0);
  record.Cell = 0;
  record.CellSectorsLeft = record.Map.SectorsPerCell;
}

void RecordWalkStart(uint64_t first) {
  record.FirstSector = first;
  if (record.Map.SectorsPerCell == 0) return;
  record.Cell = static_cast<uint32_t>(first / record.Map.SectorsPerCell);
  record.CellSectorsLeft = record.Map.SectorsPerCell - first % record.Map.SectorsPerCell;
}

void RecordWalkEnd(uint64_t last) { record.LastSector = last; }

void RecordEarlierPart(uint64_t first, uint64_t tested, const uint64_t (&histogram)[kTimeClasses],
                       const std::vector<TimedSector>& slowest,
                       const std::vector<FailingSector>& failing, uint64_t walkMicros) {
  record.FirstSector = first;
  record.Tested = tested;
  for (int c = 0; c < kTimeClasses; ++c) record.Histogram[c] += histogram[c];
  record.Slowest = slowest;
  if (record.Slowest.size() > kSlowestKept) record.Slowest.resize(kSlowestKept);
  record.WalkMicros += walkMicros;
  const uint64_t perCell = record.Map.SectorsPerCell;
  for (const TimedSector& timed : record.Slowest) {
    const uint64_t cell = perCell == 0 ? 0 : timed.Lba / perCell;
    if (cell < record.CellSlowestMicros.size() && timed.Micros > record.CellSlowestMicros[cell])
      record.CellSlowestMicros[cell] = timed.Micros;
  }
  for (const FailingSector& sector : failing) {
    const uint64_t cell = perCell == 0 ? 0 : sector.Lba / perCell;
    if (cell < record.CellErrors.size())
      record.CellErrors[cell] |= sector.Recovered
                                     ? kCellRecovered
                                     : static_cast<uint8_t>(1u << ErrorKindOf(sector.Result));
    if (sector.Recovered) ++record.Recovered;
    record.Failing.push_back(sector);
  }
}

namespace {
// The sector among the slowest kept: after those of equal time.
void KeepSlow(SurfaceRecord& r, uint64_t lba, uint32_t micros) {
  const auto place =
      std::upper_bound(r.Slowest.begin(), r.Slowest.end(), micros,
                       [](uint32_t time, const TimedSector& kept) { return time > kept.Micros; });
  r.Slowest.insert(place, TimedSector{lba, micros});
  if (r.Slowest.size() > kSlowestKept) r.Slowest.pop_back();
}
}  // namespace

// Once per sector: kept short, since it runs between two verifies. The walk
// visits the sectors in address order, so the sector's number is the count
// of those timed before it.
void RecordSectorTime(uint32_t micros) {
  SurfaceRecord& r = record;
  const uint64_t lba = r.FirstSector + r.Tested++;
  r.LastMicros = micros;
  ++r.Histogram[TimeClass(micros)];
  if (r.Cell < r.CellSlowestMicros.size()) {
    uint32_t& slowest = r.CellSlowestMicros[r.Cell];
    if (micros > slowest) slowest = micros;
  }
  if (--r.CellSectorsLeft == 0) {
    ++r.Cell;
    r.CellSectorsLeft = r.Map.SectorsPerCell;
  }
  if (r.Slowest.size() < kSlowestKept || micros > r.Slowest.back().Micros) KeepSlow(r, lba, micros);
}

// Once per batch, however many sectors it holds: its sectors' times are
// two at most (the share and one more), so each counts into the histogram
// once, each map cell it covers once, and only its first sectors can be
// among the slowest.
void RecordBatchTime(uint32_t count, uint32_t micros) {
  if (count == 0) return;
  SurfaceRecord& r = record;
  const uint64_t first = r.FirstSector + r.Tested;
  r.Tested += count;
  const uint32_t share = micros / count;
  const uint32_t longer = micros % count;  // the first ones take share + 1
  r.LastMicros = share;                    // the last sector's
  if (longer != 0) r.Histogram[TimeClass(share + 1)] += longer;
  r.Histogram[TimeClass(share)] += count - longer;
  if (r.Map.SectorsPerCell != 0) {
    for (uint64_t done = 0; done < count;) {
      if (r.CellSectorsLeft == 0) r.CellSectorsLeft = r.Map.SectorsPerCell;
      const uint64_t take = std::min<uint64_t>(count - done, r.CellSectorsLeft);
      if (r.Cell < r.CellSlowestMicros.size()) {
        uint32_t& slowest = r.CellSlowestMicros[r.Cell];
        slowest = std::max(slowest, done < longer ? share + 1 : share);
      }
      done += take;
      r.CellSectorsLeft -= take;
      if (r.CellSectorsLeft == 0) {
        ++r.Cell;
        r.CellSectorsLeft = r.Map.SectorsPerCell;
      }
    }
  }
  // Times fall along the batch, so the first that is not kept ends it.
  for (uint32_t i = 0; i < count && i < kSlowestKept; ++i) {
    const uint32_t time = i < longer ? share + 1 : share;
    if (r.Slowest.size() >= kSlowestKept && time <= r.Slowest.back().Micros) break;
    KeepSlow(r, first + i, time);
  }
}

void RecordSlowBatch() { ++record.SlowBatches; }

// For the sector just timed.
void RecordFailingSector(uint16_t result) {
  if (record.Tested == 0) return;
  const uint64_t lba = record.FirstSector + record.Tested - 1;
  const uint64_t cell = record.Map.SectorsPerCell == 0 ? 0 : lba / record.Map.SectorsPerCell;
  if (cell < record.CellErrors.size())
    record.CellErrors[cell] |= static_cast<uint8_t>(1u << ErrorKindOf(result));
  // The sector failed before is settled: its repair came before this one.
  if (record.Failing.size() >= kFailingHeld) SpillFailing(record);
  record.Failing.push_back(FailingSector{lba, result, record.LastMicros, RepairOutcome::NotWanted});
}

void RecordRecoveredSector(uint16_t result, uint16_t extended) {
  if (record.Tested == 0) return;
  RecordRecoveredSectorAt(record.FirstSector + record.Tested - 1, result, extended,
                          record.LastMicros);
}

void RecordRecoveredSectorAt(uint64_t lba, uint16_t result, uint16_t extended, uint32_t micros) {
  const uint64_t cell = record.Map.SectorsPerCell == 0 ? 0 : lba / record.Map.SectorsPerCell;
  if (cell < record.CellErrors.size()) record.CellErrors[cell] |= kCellRecovered;
  if (record.Failing.size() >= kFailingHeld) SpillFailing(record);
  FailingSector sector{lba, result, micros, RepairOutcome::NotWanted};
  sector.Recovered = true;
  sector.Extended = extended;
  // Sectors after it may be recorded already (a batch's re-walk): it goes
  // before them, where they are still held.
  const auto place =
      std::upper_bound(record.Failing.begin(), record.Failing.end(), lba,
                       [](uint64_t at, const FailingSector& held) { return at < held.Lba; });
  record.Failing.insert(place, sector);
  ++record.Recovered;
}

void RecordExtendedError(uint16_t code) {
  if (!record.Failing.empty()) record.Failing.back().Extended = code;
}

void RecordNoAnswer() { record.NoAnswer = true; }

void RecordRepair(uint16_t readBackResult) {
  if (record.Failing.empty()) return;
  record.Failing.back().Repair = RepairOutcomeOf(readBackResult);
}

bool FinishSurfaceRecord(const std::string& notStartedReason) {
  record.Ended = UtcTimestamp();
  record.RepairWanted = Surface.RepairWanted;
  record.Defective = Surface.DefectiveCount;
  record.Repaired = Surface.RepairedCount;
  record.RecoveredCountsDefective = Surface.RecoveredCountsDefective;
  FinishZones(record.Zones);
  if (!notStartedReason.empty()) {
    record.End = SurfaceEnd::NotStarted;
    record.NotStartedReason = notStartedReason;
  } else if (Surface.SurfaceLeft == 0) {
    record.End = SurfaceEnd::Finished;
  } else if (SelectedDriveGone()) {
    record.End = SurfaceEnd::DeviceRemoved;
  } else if (record.NoAnswer) {
    record.End = SurfaceEnd::NoAnswer;
  } else if (PendingEndSignal() != 0) {
    record.End = SurfaceEnd::Interrupted;
    record.Signal = PendingEndSignal();
  } else {
    record.End =
        Keyboard.LastKey == kKeyEscape ? SurfaceEnd::StoppedByEsc : SurfaceEnd::StoppedByKey;
  }
  // The report says why a test did not start; the other files would be
  // empty, and their names are told instead.
  bool written = true;
  for (const ReportWriter& writer : kReportWriters) {
    const std::string& path = Surface.Reports[writer.Format];
    if (record.End == SurfaceEnd::NotStarted && !writer.EvenNotStarted) {
      NotWritten(path);
    } else if (!path.empty() && !WriteOrComplain(path, writer)) {
      written = false;
    }
  }
  return written;
}

long long FailingSectorsAt(const SurfaceRecord& r, uint64_t index, FailingSector* out,
                           size_t count) {
  if (r.FailingLostError != 0) return -1;
  size_t got = 0;
  if (index < r.SpilledFailing) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, r.SpilledFailing - index));
    int error = 0;
    const long long read = ReadSpoolAt(r.FailingSpool, index * sizeof(FailingSector), out,
                                       wanted * sizeof(FailingSector), error);
    if (read != static_cast<long long>(wanted * sizeof(FailingSector))) return -1;
    return static_cast<long long>(wanted);
  }
  const uint64_t held = index - r.SpilledFailing;
  while (got < count && held + got < r.Failing.size()) {
    out[got] = r.Failing[held + got];
    ++got;
  }
  return static_cast<long long>(got);
}

void Emit(ReportSink& sink, std::string_view text) {
  sink.Text += text;
  if (sink.Fd >= 0 && sink.Text.size() >= kReportSinkChunk) FlushSink(sink);
}

int FlushSink(ReportSink& sink) {
  if (sink.Fd >= 0 && !sink.Text.empty()) {
    if (sink.Failure == 0) sink.Failure = WriteAll(sink.Fd, sink.Text.data(), sink.Text.size());
    sink.Text.clear();
  }
  return sink.Failure;
}

const SurfaceRecord& LastSurfaceRecord() { return record; }

// In blocks of BlockSize bytes: each block that holds a sector left failing,
// once, in ascending order (the walk lists sectors in address order).
void WriteBadSectorList(const SurfaceRecord& r, ReportSink& sink) {
  const uint32_t perBlock = r.BlockSize < 512 ? 1 : r.BlockSize / 512u;
  bool any = false;
  uint64_t last = 0;
  const bool read = ForEachFailingSector(r, [&](const FailingSector& failing) {
    if (failing.Repair == RepairOutcome::RewriteOk) return;
    // A sector that read again is listed only where it counts as defective.
    if (failing.Recovered && !r.RecoveredCountsDefective) return;
    const uint64_t block = failing.Lba / perBlock;
    if (any && block == last) return;
    any = true;
    last = block;
    Emit(sink, std::to_string(block) + "\n");
  });
  if (!read) sink.Failure = -1;
}

namespace {
std::string AsText(void (*write)(const SurfaceRecord&, ReportSink&), const SurfaceRecord& r) {
  ReportSink sink;
  write(r, sink);
  return sink.Failure == 0 ? sink.Text : std::string();
}
}  // namespace

std::string BadSectorList(const SurfaceRecord& r) { return AsText(WriteBadSectorList, r); }
std::string SurfaceReportJson(const SurfaceRecord& r) { return AsText(WriteSurfaceReportJson, r); }
std::string SurfaceMapSvg(const SurfaceRecord& r) { return AsText(WriteSurfaceMapSvg, r); }
