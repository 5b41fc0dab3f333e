// The surface test's map: one cell per run of sectors, coloured by the
// slowest time class in it (greys while fast, yellow to orange when slow),
// or, where a sector is still bad, by the kind of error (red tones), or as
// repaired where every failed sector in it was rewritten and read back; the
// LBA and cylinder at the start of each row, the drive and the totals as a
// title, a legend with the count of each entry below.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "display/format.h"
#include "surface/surface_report.h"
#include "surface/surface_words.h"

namespace {
constexpr uint32_t kCellSize = 10;
constexpr uint32_t kMargin = 16;
constexpr uint32_t kLineHeight = 18;
constexpr uint32_t kTitleLines = 4;
constexpr uint32_t kGridTop = kMargin + kTitleLines * kLineHeight + 8;
constexpr uint32_t kLabelWidth = 150;  // the row labels left of the cells
constexpr uint32_t kGridLeft = kMargin + kLabelWidth;
constexpr uint32_t kLegendColumns = 4;
constexpr uint32_t kLegendColumnWidth = 200;
constexpr int kLegendEntries = kTimeClasses + kErrorKinds + 4;
// The outline of a slow zone's cells.
const char* const kSlowZoneColour = "#d50000";

// Fast classes in greys, slow ones from light yellow to deep orange.
const char* const kClassColours[kTimeClasses] = {"#e6e6e6", "#c8c8c8", "#a0a0a0",
                                                 "#787878", "#fff176", "#ffd600",
                                                 "#ffab00", "#ff8f00", "#ef6c00"};
// Still-bad sectors in red tones, one per kind of error.
const char* const kKindColours[kErrorKinds] = {"#7f0000", "#c62828", "#ff1744",
                                               "#ef9a9a", "#ad1457", "#880e4f"};
const char* const kRepairedColourValue = "#1e88e5";
const char* const kRecoveredColourValue = "#8e24aa";

// Device text for XML: printable ASCII only (anything else shows as "?"),
// markup characters escaped, spaces around it removed.
std::string XmlText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += '?';
    }
  }
  const size_t start = out.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return out.substr(start, out.find_last_not_of(' ') - start + 1);
}

std::string IdText(const uint8_t* identify, int first, int count) {
  return XmlText(IdentifyText(identify, first, count));
}

std::string Milliseconds(uint32_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", micros / 1000.0);
  return text;
}

std::string Rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const char* colour) {
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" + colour +
         "\"/>\n";
}

std::string Text(uint32_t x, uint32_t y, const std::string& text, bool bold = false) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"" +
         (bold ? " font-weight=\"bold\"" : "") + ">" + text + "</text>\n";
}

// What the failing sectors left in each cell: the kinds of those still bad,
// and whether one was repaired.
struct CellOutcomes {
  std::vector<uint8_t> StillBad;
  std::vector<bool> Repaired;
  std::vector<bool> Recovered;
  // The sectors: still bad of each kind, repaired, recovered.
  uint64_t StillBadSectors[kErrorKinds] = {};
  uint64_t RepairedSectors = 0;
  uint64_t RecoveredSectors = 0;
  bool Read = true;  // false: the failing sectors could not all be read
};

CellOutcomes OutcomesOf(const SurfaceRecord& r) {
  CellOutcomes outcomes{std::vector<uint8_t>(r.Map.Cells, 0), std::vector<bool>(r.Map.Cells),
                        std::vector<bool>(r.Map.Cells)};
  const uint64_t perCell = r.Map.SectorsPerCell == 0 ? 1 : r.Map.SectorsPerCell;
  outcomes.Read = ForEachFailingSector(r, [&](const FailingSector& failing) {
    const uint64_t cell = failing.Lba / perCell;
    if (failing.Recovered) {
      ++outcomes.RecoveredSectors;
      if (cell < r.Map.Cells) outcomes.Recovered[cell] = true;
    } else if (failing.Repair == RepairOutcome::RewriteOk) {
      ++outcomes.RepairedSectors;
      if (cell < r.Map.Cells) outcomes.Repaired[cell] = true;
    } else {
      const SurfaceErrorKind kind = ErrorKindOf(failing.Result);
      ++outcomes.StillBadSectors[kind];
      if (cell < r.Map.Cells) outcomes.StillBad[cell] |= static_cast<uint8_t>(1u << kind);
    }
  });
  return outcomes;
}

const char* CellColour(const SurfaceRecord& r, const CellOutcomes& outcomes, uint32_t cell) {
  // The cells the walk reached: from the one of its first sector to the one
  // of its last.
  const uint64_t perCell = r.Map.SectorsPerCell;
  const uint64_t reached = (r.FirstSector + r.Tested + perCell - 1) / perCell;
  if (cell >= reached || r.Tested == 0 || cell < r.FirstSector / perCell) return kUntestedColour;
  const uint8_t errors = outcomes.StillBad[cell];
  for (int kind = 0; kind < kErrorKinds; ++kind)
    if (errors & (1u << kind)) return kKindColours[kind];
  if (outcomes.Recovered[cell]) return kRecoveredColour;
  if (outcomes.Repaired[cell]) return kRepairedColour;
  return kClassColours[TimeClass(r.CellSlowestMicros[cell])];
}

std::string Title(const SurfaceRecord& r) {
  const uint8_t* id = r.Identify;
  const std::string geometry =
      std::to_string(r.Cylinders) + "/" + std::to_string(r.Heads) + "/" + std::to_string(r.Sectors);
  std::string end = EndOnMap(r.End);
  const uint32_t slowest = r.Slowest.empty() ? 0 : r.Slowest.front().Micros;
  std::string svg = "<g font-family=\"sans-serif\" font-size=\"13\" fill=\"#000000\">\n";
  uint32_t y = kMargin + 12;
  svg += Text(kMargin, y, IdText(id, 27, 20), true);
  y += kLineHeight;
  svg += Text(kMargin, y,
              "Serial " + IdText(id, 10, 10) + ", firmware " + IdText(id, 23, 4) + ", geometry " +
                  geometry + ", " + std::to_string(r.TotalSectors) + " sectors");
  y += kLineHeight;
  svg += Text(kMargin, y,
              "Tested " + std::to_string(r.Tested) + " of " + std::to_string(r.TotalSectors) +
                  " sectors: " + std::to_string(r.Defective) + " defective, " +
                  std::to_string(r.Repaired) + " repaired, " + std::to_string(r.Recovered) +
                  " recovered (" + end + ")");
  y += kLineHeight;
  svg += Text(kMargin, y,
              "One cell per " + std::to_string(r.Map.SectorsPerCell) + " sector" +
                  (r.Map.SectorsPerCell == 1 ? "" : "s") + ", slowest " + Milliseconds(slowest) +
                  "; " + XmlText(r.Started) + " to " + XmlText(r.Ended));
  return svg + "</g>\n";
}

std::string Grid(const SurfaceRecord& r, const CellOutcomes& outcomes) {
  std::string svg = "<g shape-rendering=\"crispEdges\">\n";
  // Neighbours of one colour in a row become one rectangle.
  for (uint32_t row = 0; row < r.Map.Rows; ++row) {
    const uint32_t first = row * r.Map.Columns;
    const uint32_t last = std::min(first + r.Map.Columns, r.Map.Cells);
    uint32_t runStart = first;
    for (uint32_t cell = first + 1; cell <= last; ++cell) {
      const char* runColour = CellColour(r, outcomes, runStart);
      if (cell < last && CellColour(r, outcomes, cell) == runColour) continue;
      const CellBox box = MapCellBox(r.Map, runStart);
      svg += Rect(box.X, box.Y, box.Width * (cell - runStart), box.Height, runColour);
      runStart = cell;
    }
  }
  return svg + "</g>\n";
}

// The slow zones (surface_zones.h): their cells outlined, a row at a time.
std::string SlowZones(const SurfaceRecord& r) {
  std::string svg =
      "<g fill=\"none\" stroke=\"" + std::string(kSlowZoneColour) + "\" stroke-width=\"2\">\n";
  const uint64_t perCell = r.Map.SectorsPerCell;
  for (const ZoneSpeed& zone : r.Zones.Zones) {
    if (!zone.Slow || perCell == 0 || r.Map.Columns == 0) continue;
    const uint64_t firstCell = zone.First / perCell;
    const uint64_t lastCell =
        std::min<uint64_t>((zone.First + zone.Sectors - 1) / perCell, r.Map.Cells - 1);
    for (uint64_t cell = firstCell; cell <= lastCell;) {
      const uint64_t rowEnd = (cell / r.Map.Columns + 1) * r.Map.Columns - 1;
      const uint64_t runEnd = std::min(rowEnd, lastCell);
      const CellBox box = MapCellBox(r.Map, static_cast<uint32_t>(cell));
      svg += "<rect x=\"" + std::to_string(box.X) + "\" y=\"" + std::to_string(box.Y) +
             "\" width=\"" + std::to_string(box.Width * (runEnd - cell + 1)) + "\" height=\"" +
             std::to_string(box.Height) + "\"/>\n";
      cell = runEnd + 1;
    }
  }
  return svg + "</g>\n";
}

// The first sector of each row: its LBA and its cylinder in the tested
// geometry, right-aligned before the row.
std::string RowLabels(const SurfaceRecord& r) {
  std::string svg =
      "<g font-family=\"sans-serif\" font-size=\"9\" fill=\"#000000\" text-anchor=\"end\">\n";
  const uint32_t perCylinder = static_cast<uint32_t>(r.Heads) * r.Sectors;
  for (uint32_t row = 0; row < r.Map.Rows; ++row) {
    const uint64_t lba = uint64_t{row} * r.Map.Columns * r.Map.SectorsPerCell;
    const CellBox box = MapCellBox(r.Map, row * r.Map.Columns);
    std::string label = "LBA " + std::to_string(lba);
    if (perCylinder != 0) label += ", cyl " + std::to_string(lba / perCylinder);
    svg += Text(box.X - 4, box.Y + box.Height - 1, label);
  }
  return svg + "</g>\n";
}

std::string Counted(const std::string& label, uint64_t count) {
  return label + " (" + std::to_string(count) + ")";
}

std::string Legend(const SurfaceRecord& r, const CellOutcomes& outcomes, uint32_t top) {
  std::string svg = "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  uint32_t entry = 0;
  auto add = [&](const char* colour, const std::string& label) {
    const uint32_t x = kMargin + entry % kLegendColumns * kLegendColumnWidth;
    const uint32_t y = top + entry / kLegendColumns * kLineHeight;
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\" width=\"12\" height=\"12\" fill=\"" + colour + "\" stroke=\"#000000\"/>\n";
    svg += Text(x + 18, y + 11, label);
    ++entry;
  };
  // Sectors, each counted once: by its time class, and a failed one also by
  // its outcome.
  const uint64_t* stillBad = outcomes.StillBadSectors;
  const uint64_t repaired = outcomes.RepairedSectors;
  for (int c = 0; c < kTimeClasses; ++c)
    add(kClassColours[c], Counted(XmlText(TimeClassName(c)), r.Histogram[c]));
  for (int kind = 0; kind < kErrorKinds; ++kind)
    add(kKindColours[kind], Counted(std::string("failed: ") + ErrorKindName(kind), stillBad[kind]));
  add(kRepairedColour, Counted("failed, repaired", repaired));
  add(kRecoveredColour, Counted("failed, then read: recovered", outcomes.RecoveredSectors));
  add(kUntestedColour,
      Counted("not tested", r.TotalSectors > r.Tested ? r.TotalSectors - r.Tested : 0));
  // The slow zones' outline, its count in zones.
  const uint32_t x = kMargin + entry % kLegendColumns * kLegendColumnWidth;
  const uint32_t y = top + entry / kLegendColumns * kLineHeight;
  svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" width=\"12\" height=\"12\" fill=\"none\" stroke=\"" + kSlowZoneColour +
         "\" stroke-width=\"2\"/>\n";
  const auto slow = std::count_if(r.Zones.Zones.begin(), r.Zones.Zones.end(),
                                  [](const ZoneSpeed& zone) { return zone.Slow; });
  svg += Text(x + 18, y + 11, Counted("slow zone", static_cast<uint64_t>(slow)));
  return svg + "</g>\n";
}
}  // namespace

const char* const kUntestedColour = "#ffffff";
const char* const kRepairedColour = kRepairedColourValue;
const char* const kRecoveredColour = kRecoveredColourValue;

const char* TimeClassColour(int timeClass) { return kClassColours[timeClass]; }
const char* ErrorKindColour(int kind) { return kKindColours[kind]; }

std::string TimeClassName(int timeClass) {
  if (timeClass == 0) return "below 1 ms";
  if (timeClass >= kTimeClasses - 1)
    return std::to_string(kTimeClassBelowMicros[kTimeClasses - 2] / 1000) + " ms or more";
  return std::to_string(kTimeClassBelowMicros[timeClass - 1] / 1000) + " to " +
         std::to_string(kTimeClassBelowMicros[timeClass] / 1000) + " ms";
}

CellBox MapCellBox(const MapLayout& layout, uint32_t cell) {
  const uint32_t columns = layout.Columns == 0 ? 1 : layout.Columns;
  return CellBox{kGridLeft + cell % columns * kCellSize, kGridTop + cell / columns * kCellSize,
                 kCellSize, kCellSize};
}

void WriteSurfaceMapSvg(const SurfaceRecord& r, ReportSink& sink) {
  const uint32_t legendTop = kGridTop + r.Map.Rows * kCellSize + kLineHeight;
  const uint32_t legendRows = (kLegendEntries + kLegendColumns - 1) / kLegendColumns;
  const uint32_t width = std::max(kGridLeft + r.Map.Columns * kCellSize + kMargin,
                                  2 * kMargin + kLegendColumns * kLegendColumnWidth);
  const uint32_t height = legendTop + legendRows * kLineHeight + kMargin;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(width) + " " + std::to_string(height) + "\">\n";
  svg += "<title>Surface test of " + IdText(r.Identify, 27, 20) + " " + IdText(r.Identify, 10, 10) +
         "</title>\n";
  svg += Rect(0, 0, width, height, "#ffffff");
  svg += Title(r);
  const CellOutcomes outcomes = OutcomesOf(r);
  svg += Grid(r, outcomes);
  svg += SlowZones(r);
  svg += RowLabels(r);
  svg += Legend(r, outcomes, legendTop);
  if (!outcomes.Read) sink.Failure = -1;
  Emit(sink, svg + "</svg>\n");
}
