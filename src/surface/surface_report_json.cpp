// The surface test's report as JSON; docs/surface-report.schema.json
// describes it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "display/format.h"
#include "display/json_text.h"
#include "drive/drive_reach.h"
#include "platform/terminal/end_signals.h"
#include "surface/surface_report.h"
#include "surface/surface_run.h"
#include "surface/surface_words.h"

namespace {
// Written as format_version. ParseSurfaceResumePoint knows a report by its format text and the
// members it looks up, not by this number, so a member renamed here has to be renamed there too.
constexpr int kFormatVersion = 1;
// Where the failing sectors' array goes in the document: a control byte,
// which Quote never lets through, so nothing else in the text matches.
constexpr const char* kFailingPlace =
    "\x01"
    "failing"
    "\x01";

using json::Array;
using json::Bool;
using json::JsonObject;
using json::Number;
using json::Quote;

// Add takes a value that is JSON text already, so strings go through Quote first while a bare null
// is passed as it is.
std::string Access(const SurfaceRecord& r) {
  JsonObject access(2);
  access.Add("path", Quote(r.Reach.Way)).Add("location", Quote(r.Reach.Location));
  // A fact marked as a number is written bare; an empty text becomes null rather than an empty
  // string.
  for (const ReachFact& fact : r.Reach.Facts) {
    access.Add(fact.Key, fact.IsNumber       ? Number(fact.Number)
                         : fact.Text.empty() ? "null"
                                             : Quote(fact.Text));
  }
  return access.Text();
}

// Without identify data the whole object is null. ParseSurfaceResumePoint then finds no serial
// under it and refuses the report, so a test can be resumed only if the drive was identified.
std::string DriveObject(const SurfaceRecord& r) {
  if (!r.Identified) return "null";
  const uint8_t* id = r.Identify;
  // The capacity lies in two words, the low one first: 4000h in word 60 and 0001h in word 61 give
  // 14000h, 81920 sectors. The cast before the shift keeps a high word of 8000h or more out of an
  // int's sign bit.
  const uint32_t capacity = IdentifyWord(id, 60) | static_cast<uint32_t>(IdentifyWord(id, 61))
                                                       << 16;
  JsonObject drive(2);
  // The capacity is widened to 64 bits before it is multiplied: 8388608 sectors of 512 bytes
  // already make 2^32, which would wrap to 0 in 32 bits.
  drive.Add("model", Quote(IdentifyText(id, 27, 20)))
      .Add("serial", Quote(IdentifyText(id, 10, 10)))
      .Add("firmware", Quote(IdentifyText(id, 23, 4)))
      .Add("cylinders", Number(IdentifyWord(id, 1)))
      .Add("heads", Number(IdentifyWord(id, 3)))
      .Add("sectors_per_track", Number(IdentifyWord(id, 6)))
      .Add("capacity_sectors", Number(capacity))
      .Add("capacity_bytes", Number(static_cast<uint64_t>(capacity) * 512));
  // The member is left out, not null, for a drive without LBA48, so a reader must allow for its
  // absence.
  if (IdentifyHasLba48(id)) drive.Add("lba48_capacity_sectors", Number(IdentifyLba48Count(id)));
  return drive.Text();
}

// ParseSurfaceResumePoint takes sectors from here as the size of the card and refuses a report
// whose last_sector is not below it.
std::string TestedGeometry(const SurfaceRecord& r) {
  if (!r.Identified) return "null";
  return JsonObject(2)
      .Add("cylinders", Number(r.Cylinders))
      .Add("heads", Number(r.Heads))
      .Add("sectors_per_track", Number(r.Sectors))
      .Add("sectors", Number(r.TotalSectors))
      .Text();
}

// The sector's address, and its cell on the map.
void AddPlace(JsonObject& object, const SurfaceRecord& r, uint64_t lba) {
  const uint32_t perCylinder = static_cast<uint32_t>(r.Heads) * r.Sectors;
  object.Add("lba", Number(lba));
  // The limit is a 64-bit product. With 1000 cylinders of 16 heads and 63 sectors it is 1008000,
  // so LBA 1007999 is the last to get a cylinder, head and sector. A geometry holding a zero makes
  // the limit 0: each LBA then takes the null branch and the divisions below are not reached.
  if (lba >= uint64_t{perCylinder} * r.Cylinders) {
    // Beyond the geometry's reach: the sector has an LBA only.
    object.Add("cylinder", "null").Add("head", "null").Add("sector", "null");
  } else {
    // With 16 heads and 63 sectors, LBA 5000 is cylinder 5000 / 1008 = 4, head 5000 / 63 % 16 = 79
    // % 16 = 15 and sector 5000 % 63 + 1 = 24. Sectors count from 1, cylinders and heads from 0.
    object.Add("cylinder", Number(perCylinder == 0 ? 0 : lba / perCylinder))
        .Add("head", Number(r.Sectors == 0 ? 0 : lba / r.Sectors % r.Heads))
        .Add("sector", Number(r.Sectors == 0 ? 0 : lba % r.Sectors + 1));
  }
  // Without a map layout there is no cell to name, and the division below would be by zero.
  if (r.Map.SectorsPerCell == 0) return;
  // Rounds down: at 300 sectors a cell, LBA 5000 falls in cell 16, which holds 4800 to 5099.
  const uint32_t cell = static_cast<uint32_t>(lba / r.Map.SectorsPerCell);
  const CellBox box = MapCellBox(r.Map, cell);
  object.Add("map_cell", JsonObject(6)
                             .Add("index", Number(cell))
                             .Add("x", Number(box.X))
                             .Add("y", Number(box.Y))
                             .Add("width", Number(box.Width))
                             .Add("height", Number(box.Height))
                             .Text());
}

// ParseSurfaceResumePoint rebuilds the sector from lba, result, time_us, repair, kind and
// extended_error; it does not look at the other members.
std::string FailingItem(const SurfaceRecord& r, const FailingSector& failing) {
  JsonObject item(4);
  AddPlace(item, r, failing.Lba);
  std::vector<std::string> bits;
  for (const std::string& name : ErrorBitNames(failing.Result)) bits.push_back(Quote(name));
  // result keeps the raw value, while error_register holds what fits a one-byte register: 40h
  // gives 64, a timeout (FFFFh) gives null, and another result above FFh, such as ResultMismatch,
  // gives 0. A recovered sector has the kind "recovered" whatever its error was; result and errors
  // still tell the error.
  item.Add("result", Number(failing.Result))
      .Add("error_register", failing.Result > 0xFF ? (failing.Result == 0xFFFF ? "null" : "0")
                                                   : Number(failing.Result))
      .Add("errors", Array(bits, 6))
      .Add("kind",
           Quote(failing.Recovered ? "recovered" : ErrorKindName(ErrorKindOf(failing.Result))))
      .Add("recovered", Bool(failing.Recovered))
      .Add("extended_error",
           failing.Extended == kNoExtendedError ? "null" : Number(failing.Extended))
      .Add("time_us", Number(failing.Micros))
      .Add("repair", Quote(RepairWord(failing.Repair)));
  return item.Text();
}

// The array of failing sectors, as Array(items, 2) lays it out, one item at
// a time: it may hold every sector of the card.
void EmitFailing(const SurfaceRecord& r, ReportSink& sink) {
  // Still true after the loop when no sector failed, which turns the array into a plain [].
  bool first = true;
  const bool read = ForEachFailingSector(r, [&](const FailingSector& failing) {
    // The separator goes before each item, so no comma is left behind the last one, which cannot
    // be told apart while it is written.
    Emit(sink, first ? "[\n    " : ",\n    ");
    first = false;
    Emit(sink, FailingItem(r, failing));
  });
  // Items emitted before the failure may have gone out to Fd already and cannot be taken back, so
  // the failure is noted in the sink and the array is closed all the same.
  if (!read) sink.Failure = -1;
  Emit(sink, first ? "[]" : "\n  ]");
}

std::string Histogram(const SurfaceRecord& r) {
  std::vector<std::string> items;
  for (int c = 0; c < kTimeClasses; ++c) {
    // Each class starts where the one before it ends: class 2 runs from 2000 up to, but not
    // including, 5000. The last has no upper bound, hence the null. ParseSurfaceResumePoint reads
    // the counts by position, so the items have to stay in class order.
    items.push_back(
        JsonObject(4)
            .Add("class", Quote(TimeClassName(c)))
            .Add("from_us", Number(c == 0 ? 0 : kTimeClassBelowMicros[c - 1]))
            .Add("below_us", c == kTimeClasses - 1 ? "null" : Number(kTimeClassBelowMicros[c]))
            .Add("sectors", Number(r.Histogram[c]))
            .Add("map_colour", Quote(TimeClassColour(c)))
            .Text());
  }
  return Array(items, 2);
}

// Keeps the record's order, slowest first. A resumed test reads back lba and time_us; the class is
// worked out from the time again.
std::string Slowest(const SurfaceRecord& r) {
  std::vector<std::string> items;
  for (const TimedSector& timed : r.Slowest) {
    JsonObject item(4);
    AddPlace(item, r, timed.Lba);
    item.Add("time_us", Number(timed.Micros))
        .Add("class", Quote(TimeClassName(TimeClass(timed.Micros))));
    items.push_back(item.Text());
  }
  return Array(items, 2);
}

std::string Map(const SurfaceRecord& r, const std::string& file) {
  if (r.Map.SectorsPerCell == 0) return "null";
  JsonObject colours(4);
  // Keyed by the names FailingItem writes as kind, so a reader can look up the colour for a
  // failing sector; "recovered" has a member of its own below.
  for (int kind = 0; kind < kErrorKinds; ++kind)
    colours.Add(ErrorKindName(kind), Quote(ErrorKindColour(kind)));
  // The box of cell 0 supplies the left and top edge of the grid and the one cell size given for
  // the whole map.
  const CellBox first = MapCellBox(r.Map, 0);
  return JsonObject(2)
      .Add("file", file.empty() ? "null" : Quote(file))
      .Add("sectors_per_cell", Number(r.Map.SectorsPerCell))
      .Add("cells", Number(r.Map.Cells))
      .Add("columns", Number(r.Map.Columns))
      .Add("rows", Number(r.Map.Rows))
      .Add("left", Number(first.X))
      .Add("top", Number(first.Y))
      .Add("cell_width", Number(first.Width))
      .Add("cell_height", Number(first.Height))
      .Add("error_colours", colours.Text())
      .Add("untested_colour", Quote(kUntestedColour))
      .Add("repaired_colour", Quote(kRepairedColour))
      .Add("recovered_colour", Quote(kRecoveredColour))
      .Text();
}
// The walk's speed over the time of its commands; null before any sector.
std::string Throughput(const SurfaceRecord& r) {
  if (r.Tested == 0 || r.WalkMicros == 0) return "null";
  // The bytes follow from whole sectors a second: 1000000 sectors in 50000000 microseconds are
  // 20000 a second, so 10240000 bytes.
  const uint64_t perSecond = SectorsPerSecond(r.Tested, r.WalkMicros);
  return JsonObject(2)
      .Add("elapsed_us", Number(r.WalkMicros))
      .Add("sectors_per_second", Number(perSecond))
      .Add("bytes_per_second", Number(perSecond * 512))
      .Text();
}
// Three places after the point: 12.3456 gives 12.346. JsonReader does not count such a number as
// whole, so a member that WholeAt has to read back must not be written with this.
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The speed by zone (surface_zones.h); null when no zone was timed.
std::string Zones(const SurfaceRecord& r) {
  const ZoneRecord& z = r.Zones;
  if (z.Zones.empty()) return "null";
  std::vector<std::string> items;
  for (const ZoneSpeed& zone : z.Zones) {
    items.push_back(JsonObject(4)
                        .Add("first_lba", Number(zone.First))
                        .Add("sectors", Number(zone.Sectors))
                        .Add("commands", Number(zone.Commands))
                        .Add("min_mb_per_s", Decimal(zone.MinMBps))
                        .Add("median_mb_per_s", Decimal(zone.MedianMBps))
                        .Add("max_mb_per_s", Decimal(zone.MaxMBps))
                        .Add("judged", Bool(zone.Judged))
                        .Add("slow", Bool(zone.Slow))
                        .Text());
  }
  std::vector<std::string> slowest;
  // SlowestZones gives indexes into z.Zones; the report names each zone by its first LBA instead,
  // the first_lba it has in the zones array.
  for (size_t i : SlowestZones(z, kSlowestZonesNamed)) slowest.push_back(Number(z.Zones[i].First));
  return JsonObject(2)
      .Add("zone_sectors", Number(z.ZoneSectors))
      .Add("zone_size_chosen", Bool(z.SizeChosen))
      .Add("slow_factor", Decimal(kSlowZoneFactor))
      .Add("card_median_mb_per_s", Decimal(z.CardMedianMBps))
      .Add("slow_zones",
           Number(static_cast<uint64_t>(std::count_if(
               z.Zones.begin(), z.Zones.end(), [](const ZoneSpeed& zone) { return zone.Slow; }))))
      .Add("slowest_zones", Array(slowest, 4))
      .Add("zones", Array(items, 4))
      .Text();
}

// The write mode's writes: burst against sustained speed.
std::string WriteSpeed(const SurfaceRecord& r) {
  // Each other mode gets null, Nondestructive included, and so does a write walk that has no write
  // time recorded.
  if (r.Mode != SurfaceMode::Write || r.Zones.WriteMicros == 0) return "null";
  return JsonObject(2)
      .Add("bytes_written", Number(r.Zones.WrittenBytes))
      .Add("write_us", Number(r.Zones.WriteMicros))
      .Add("burst_mb_per_s", Decimal(r.Zones.BurstMBps))
      .Add("sustained_mb_per_s", Decimal(SustainedWriteMBps(r.Zones)))
      .Text();
}
}  // namespace

// Goes through the failing sectors twice: once to count the unrepaired ones, which totals needs
// before the array is written, and once to emit them. The other members are built in memory with
// kFailingPlace standing where the array goes, so only the array, the part that can grow with the
// card, is made piece by piece.
void WriteSurfaceReportJson(const SurfaceRecord& r, ReportSink& sink) {
  uint64_t notRepaired = 0;
  if (!ForEachFailingSector(r, [&](const FailingSector& failing) {
        // A rewrite that was not wanted, failed or was not done leaves the sector unrepaired. A
        // recovered sector is counted only when recovered ones count as defective.
        if (failing.Repair != RepairOutcome::RewriteOk &&
            (!failing.Recovered || r.RecoveredCountsDefective))
          ++notRepaired;
      })) {
    // The document is still made to its end; the sink's failure is what tells the caller that the
    // count may fall short.
    sink.Failure = -1;
  }
  JsonObject totals(2);
  totals.Add("tested", Number(r.Tested))
      .Add("defective", Number(r.Defective))
      .Add("repaired", Number(r.Repaired))
      .Add("not_repaired", Number(notRepaired))
      .Add("recovered", Number(r.Recovered))
      .Add("recovered_counts_defective", Bool(r.RecoveredCountsDefective));
  JsonObject document(0);
  // next_sector is the first sector not walked: a walk from 1000 with 500 tested gives 1500. It is
  // null when the test did not start, which ParseSurfaceResumePoint reports apart from a broken
  // file. The format text and the member names looked up there must match these letter for letter.
  document.Add("format", Quote("vata surface test report"))
      .Add("format_version", Number(kFormatVersion))
      .Add("tool",
           JsonObject(2).Add("name", Quote("vata")).Add("version", Quote(VATA_VERSION)).Text())
      .Add("started", Quote(r.Started))
      .Add("ended", Quote(r.Ended))
      .Add("end", Quote(EndWord(r.End)))
      .Add("complete", Bool(r.End == SurfaceEnd::Finished))
      .Add("result", Quote(SurfaceResultName(r)))
      .Add("exit_code", Number(static_cast<uint64_t>(SurfaceRecordExitCode(r))))
      .Add("tool_version", Quote(VATA_VERSION))
      .Add("interrupted_by",
           r.End == SurfaceEnd::Interrupted ? Quote(EndSignalName(r.Signal)) : "null")
      .Add("not_started_reason",
           r.End == SurfaceEnd::NotStarted ? Quote(r.NotStartedReason) : "null")
      .Add("access", Access(r))
      .Add("drive", DriveObject(r))
      .Add("tested_geometry", TestedGeometry(r))
      .Add("repair_wanted", Bool(r.RepairWanted))
      .Add("mode", Quote(SurfaceModeName(r.Mode)))
      .Add("batch", Number(r.Batch))
      .Add("slow_batches", Number(r.SlowBatches))
      .Add("transfer", Quote(SurfaceTransferName(r.Transfer)))
      .Add("throughput", Throughput(r))
      .Add("zones", Zones(r))
      .Add("write_speed", WriteSpeed(r))
      .Add("sectors_tested", Number(r.Tested))
      .Add("first_sector", Number(r.FirstSector))
      .Add("last_sector", Number(r.LastSector))
      .Add("next_sector",
           r.End == SurfaceEnd::NotStarted ? "null" : Number(r.FirstSector + r.Tested))
      .Add("totals", totals.Text())
      .Add("failing_sectors", kFailingPlace)
      .Add("histogram", Histogram(r))
      .Add("slowest_sectors", Slowest(r))
      .Add("bad_sectors_file",
           r.Files[ReportFormat::BadSectors].empty() || r.End == SurfaceEnd::NotStarted
               ? "null"
               : Quote(r.Files[ReportFormat::BadSectors]))
      .Add("bad_sectors_block_size", Number(r.BlockSize))
      .Add("map", Map(r, r.Files[ReportFormat::Map]));
  // The document up to the failing sectors, their array, and the rest.
  const std::string text = document.Text();
  // The placeholder was added above without Quote, so it stands in the text unchanged and the
  // search finds it.
  const size_t place = text.find(kFailingPlace);
  Emit(sink, std::string_view(text).substr(0, place));
  EmitFailing(r, sink);
  Emit(sink, std::string_view(text).substr(place + std::strlen(kFailingPlace)));
  // Text may still hold the document's tail after this; writing it out takes a FlushSink by the
  // caller.
  Emit(sink, "\n");
}
