// What the surface test keeps for its reports: time classes, the map's
// cells, the slowest sectors, failing sectors and how the test ended, and the
// files written from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "menu/menu.h"
#include "platform/clock/tick_clock.h"
#include "support/menu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"

namespace {

// The counter's ticks come out as microseconds of the monotonic clock. Each
// counter reading lies between two readings of the monotonic clock, as the
// scheduler may come between any two of them: the ticks' microseconds lie
// between the inner and the outer span, within the rate's 1 %.
TEST(TickClock, TicksConvertToTheMicrosecondsThatPassed) {
  using Clock = std::chrono::steady_clock;
  StartTickClock();
  const auto outerStart = Clock::now();
  const uint64_t start = ClockTicks();
  const auto innerStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto innerEnd = Clock::now();
  const uint64_t end = ClockTicks();
  const auto outerEnd = Clock::now();
  // Only the difference of two readings is converted, so the value the counter started from does
  // not matter.
  const uint32_t micros = TicksToMicroseconds(end - start);
  auto microsOf = [](Clock::duration span) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  };
  // The sleep lasts at least 30 ms by the standard's rule, which gives a floor that does not
  // depend on the other clock's readings.
  EXPECT_GE(micros, 30000u);
  // The 50 microseconds are added to the 1 % so that rounding and the cost of the readings do not
  // fail the test: an inner span of 30000 allows 29650 and up.
  EXPECT_GE(micros, microsOf(innerEnd - innerStart) * 0.99 - 50);
  EXPECT_LE(micros, microsOf(outerEnd - outerStart) * 1.01 + 50);
}

// A time and the class it must fall in; the cases come in pairs, the first and the last
// microsecond of a class.
struct ClassCase {
  uint32_t Micros;
  int Class;
};

class TimeClassTest : public testing::TestWithParam<ClassCase> {};

TEST_P(TimeClassTest, EachClassStartsAtItsBoundAndEndsJustBelowTheNext) {
  EXPECT_EQ(TimeClass(GetParam().Micros), GetParam().Class);
}

// A bound belongs to the class above it: 999 is still class 0 and 1000 is class 1. The last class
// has no upper bound, so its pair ends at the largest value the type holds.
INSTANTIATE_TEST_SUITE_P(Bounds, TimeClassTest,
                         testing::Values(ClassCase{0, 0}, ClassCase{999, 0}, ClassCase{1000, 1},
                                         ClassCase{1999, 1}, ClassCase{2000, 2}, ClassCase{4999, 2},
                                         ClassCase{5000, 3}, ClassCase{9999, 3},
                                         ClassCase{10000, 4}, ClassCase{19999, 4},
                                         ClassCase{20000, 5}, ClassCase{49999, 5},
                                         ClassCase{50000, 6}, ClassCase{149999, 6},
                                         ClassCase{150000, 7}, ClassCase{499999, 7},
                                         ClassCase{500000, 8}, ClassCase{UINT32_MAX, 8}));

// The lowest class, one in the middle and the open one at the top are worded differently. The
// names must agree with the bounds above: class 3 runs from 5000 to 9999 microseconds, hence "5 to
// 10 ms".
TEST(TimeClassNames, NameTheirBounds) {
  EXPECT_EQ(TimeClassName(0), "below 1 ms");
  EXPECT_EQ(TimeClassName(3), "5 to 10 ms");
  EXPECT_EQ(TimeClassName(8), "500 ms or more");
}

// A geometry, followed by the cell size and the number of cells expected for it.
struct LayoutCase {
  uint16_t Cylinders;
  uint8_t Heads, Sectors;
  uint32_t SectorsPerCell, Cells;
};

class MapLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(MapLayoutTest, AtMostAbout4000CellsThatNeverMixTracks) {
  const LayoutCase& c = GetParam();
  const MapLayout layout = ChooseMapLayout(c.Cylinders, c.Heads, c.Sectors);
  EXPECT_EQ(layout.SectorsPerCell, c.SectorsPerCell);
  EXPECT_EQ(layout.Cells, c.Cells);
  EXPECT_LE(layout.Cells, kMapCellsWanted);
  // A cell is either an even part of a track or a whole number of tracks: 8 divides a track of 32,
  // and 126 is two tracks of 63.
  EXPECT_TRUE(c.Sectors % layout.SectorsPerCell == 0 || layout.SectorsPerCell % c.Sectors == 0);
  // Rows are rounded up, so a last row that is only partly filled still gets its place in the
  // grid.
  EXPECT_EQ(layout.Rows, (layout.Cells + layout.Columns - 1) / layout.Columns);
  EXPECT_GE(layout.Columns * layout.Rows, layout.Cells);
}

// The default card has 320 * 2 * 32 = 20480 sectors: 4 a cell would make 5120 cells, 8 make 2560.
// The count is rounded up where the cells do not come out even: 2097152 sectors at 544 a cell fill
// 3855 cells and leave 32 sectors for a 3856th.
INSTANTIATE_TEST_SUITE_P(
    Geometries, MapLayoutTest,
    testing::Values(LayoutCase{4, 2, 8, 1, 64},       // one sector a cell
                    LayoutCase{320, 2, 32, 8, 2560},  // the default card
                    LayoutCase{100, 4, 32, 4, 3200},
                    LayoutCase{1000, 4, 17, 17, 4000},    // a prime track: whole tracks
                    LayoutCase{980, 8, 63, 126, 3920},    // two tracks a cell
                    LayoutCase{4096, 16, 32, 544, 3856},  // 1 GiB: 17 tracks a cell
                    LayoutCase{16383, 16, 63, 4158, 3972}));

TEST(MapLayout, NothingToDrawForAZeroGeometry) {
  EXPECT_EQ(ChooseMapLayout(0, 16, 63).Cells, 0u);
  EXPECT_EQ(ChooseMapLayout(10, 0, 63).SectorsPerCell, 0u);
}

TEST(ErrorKinds, TheErrorRegisterNamesTheKind) {
  // 0xFFFF has the bit of each error set as well, so the timeout must be told apart before the
  // bits are looked at.
  EXPECT_EQ(ErrorKindOf(0xFFFF), kErrorKindTimeout);
  EXPECT_EQ(ErrorKindOf(0x40), kErrorKindUnc);
  EXPECT_EQ(ErrorKindOf(0x10), kErrorKindIdnf);
  EXPECT_EQ(ErrorKindOf(0x01), kErrorKindAmnf);
  EXPECT_EQ(ErrorKindOf(0x04), kErrorKindAbrt);
  EXPECT_EQ(ErrorKindOf(0x0100), kErrorKindOther);  // ERR without a code
  EXPECT_EQ(ErrorKindOf(0x80), kErrorKindOther);
  EXPECT_EQ(ErrorKindOf(0x50), kErrorKindIdnf);  // IDNF before UNC
  // 0x51 is 0x40 + 0x10 + 0x01. The names run from the high bit to the low one, so UNC comes first
  // here although IDNF decides the kind.
  EXPECT_EQ(ErrorBitNames(0x51), (std::vector<std::string>{"UNC", "IDNF", "AMNF"}));
  EXPECT_EQ(ErrorBitNames(0xFFFF), (std::vector<std::string>{"timeout"}));
  // The bit lies above the register's byte, so there is nothing to name, while ErrorKindOf still
  // gives a kind for it.
  EXPECT_TRUE(ErrorBitNames(0x0100).empty());
}

// The record's procedures fed by hand over a 100/4/32 geometry: four
// sectors a cell.
class SurfaceRecordTest : public MenuTest {
 protected:
  // The geometry is set in the shared Drive before the record is started, since the recording
  // calls are not handed it. 100 * 4 * 32 gives the 12800 sectors. A second call within a test
  // begins the record anew.
  void StartWalk() {
    Drive.MaxCylinder = 100;
    Drive.MaxHead = 4;
    Drive.MaxSector = 32;
    Drive.TotalSectors = 12800;
    StartSurfaceRecord();
    uint8_t identify[512] = {};
    RecordTestedGeometry(identify);
  }
};

TEST_F(SurfaceRecordTest, KeepsTheTwentySlowestSlowestFirstAndTheEarlierOfEqualTimes) {
  StartWalk();
  // Each tenth sector takes 5000 microseconds and the others as many as their number, so ten
  // sectors tie for the slowest and the rest all differ.
  for (uint32_t lba = 0; lba < 100; ++lba) RecordSectorTime(lba % 10 == 0 ? 5000 : lba);
  const SurfaceRecord& r = LastSurfaceRecord();
  ASSERT_EQ(r.Slowest.size(), kSlowestKept);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(r.Slowest[i].Lba, i * 10);
    EXPECT_EQ(r.Slowest[i].Micros, 5000u);
  }
  // After the ten ties come the longest of the other times. 90 is left out because it is one of
  // the ties.
  const uint32_t next[10] = {99, 98, 97, 96, 95, 94, 93, 92, 91, 89};
  for (uint32_t i = 10; i < kSlowestKept; ++i) EXPECT_EQ(r.Slowest[i].Lba, next[i - 10]) << i;
  EXPECT_EQ(r.Histogram[0], 90u);
  EXPECT_EQ(r.Histogram[3], 10u);
  EXPECT_EQ(r.Tested, 100u);
}

// A batch recorded once leaves the record as its sectors recorded one by
// one with the batch's time shared out (the remainder to the first ones):
// batches across map cells (128 sectors each here), with remainders,
// slower and faster than those kept, a walk that starts mid-cell.
TEST_F(SurfaceRecordTest, ABatchRecordedOnceIsItsSectorsRecordedOneByOne) {
  struct Batch {
    uint32_t Count, Micros;
  };
  const Batch batches[] = {{64, 640},  {300, 90001},  {1, 7},   {256, 255}, {5, 4999}, {129, 1290},
                           {40, 1000}, {256, 600000}, {17, 16}, {3, 60000}, {2, 1}};
  // The walk returns a copy of the record. There is one shared record, and the second walk would
  // otherwise overwrite the result of the first.
  auto walk = [&](bool once) {
    StartWalk();
    RecordWalkStart(100);
    for (const Batch& b : batches) {
      if (once) {
        RecordBatchTime(b.Count, b.Micros);
        continue;
      }
      // 90001 microseconds over 300 sectors give the first sector 301 and the others 300; 255 over
      // 256 give the last sector 0. The shares add up to the batch's time.
      for (uint32_t i = 0; i < b.Count; ++i)
        RecordSectorTime(b.Micros / b.Count + (i < b.Micros % b.Count ? 1 : 0));
    }
    return LastSurfaceRecord();
  };
  const SurfaceRecord bySector = walk(false);
  const SurfaceRecord byBatch = walk(true);
  EXPECT_EQ(byBatch.Tested, bySector.Tested);
  EXPECT_EQ(byBatch.LastMicros, bySector.LastMicros);
  // The place within the map must agree too, or whatever is recorded next would land in a
  // different cell.
  EXPECT_EQ(byBatch.Cell, bySector.Cell);
  EXPECT_EQ(byBatch.CellSectorsLeft, bySector.CellSectorsLeft);
  EXPECT_EQ(byBatch.CellSlowestMicros, bySector.CellSlowestMicros);
  for (int c = 0; c < kTimeClasses; ++c)
    EXPECT_EQ(byBatch.Histogram[c], bySector.Histogram[c]) << c;
  ASSERT_EQ(byBatch.Slowest.size(), bySector.Slowest.size());
  for (size_t i = 0; i < bySector.Slowest.size(); ++i) {
    EXPECT_EQ(byBatch.Slowest[i].Lba, bySector.Slowest[i].Lba) << i;
    EXPECT_EQ(byBatch.Slowest[i].Micros, bySector.Slowest[i].Micros) << i;
  }
  // The batch of 3 in 60000 has the largest share, 20000 a sector; the 600000 over 256 sectors
  // come to at most 2344. Its first sector is the walk's start plus the counts of the batches
  // before it, 1168.
  EXPECT_EQ(bySector.Slowest[0].Lba, 100 + 64 + 300 + 1 + 256 + 5 + 129 + 40 + 256 + 17u);
}

TEST_F(SurfaceRecordTest, CellsKeepTheirSlowestTimeAndTheKindsThatFailedInThem) {
  StartWalk();
  const uint32_t times[8] = {10, 7000, 20, 30, 40, 50, 60, 70};
  // The time goes in first: RecordFailingSector is given no sector or time and takes those of the
  // sector timed last. RecordRepair in turn completes the failure just recorded, where 0 means
  // that the rewrite worked.
  for (uint32_t lba = 0; lba < 8; ++lba) {
    RecordSectorTime(times[lba]);
    if (lba == 2) RecordFailingSector(0x40);
    if (lba == 3) {
      RecordFailingSector(0x10);
      RecordRepair(0x10);
    }
    if (lba == 5) {
      RecordFailingSector(0x01);
      RecordRepair(0);
    }
  }
  const SurfaceRecord& r = LastSurfaceRecord();
  EXPECT_EQ(r.CellSlowestMicros[0], 7000u);
  EXPECT_EQ(r.CellSlowestMicros[1], 70u);
  // No sector of this cell was reached, so its time stays 0.
  EXPECT_EQ(r.CellSlowestMicros[2], 0u);
  // Sectors 2 and 3 share the first cell, and their kinds are gathered as bits, so the second
  // failure does not hide the first.
  EXPECT_EQ(r.CellErrors[0], (1u << kErrorKindUnc) | (1u << kErrorKindIdnf));
  EXPECT_EQ(r.CellErrors[1], 1u << kErrorKindAmnf);
  ASSERT_EQ(r.Failing.size(), 3u);
  EXPECT_EQ(r.Failing[0].Lba, 2u);
  EXPECT_EQ(r.Failing[0].Micros, 20u);
  EXPECT_EQ(r.Failing[0].Repair, RepairOutcome::NotWanted);
  EXPECT_EQ(r.Failing[1].Repair, RepairOutcome::RewriteFailed);
  EXPECT_EQ(r.Failing[2].Repair, RepairOutcome::RewriteOk);
  // Sector 5 is missing from the list because its rewrite succeeded.
  EXPECT_EQ(BadSectorList(r), "2\n3\n");
}

// SurfaceTest on an emulated 4/2/8 card.
class SurfaceReportRunTest : public MenuTest {};

TEST_F(SurfaceReportRunTest, TimesTheSlowSectorAndRecordsFailuresWithTheirRepairs) {
  // Slow by far more than a busy machine's scheduling delay of any other
  // sector, so that it is the slowest however loaded the machine is.
  InsertCard("4/2/8", "slow 40 10\nunc 20 30\nwritefail 20\n");
  console_.PressKeys("y");
  SurfaceTest();
  const SurfaceRecord& r = LastSurfaceRecord();
  EXPECT_EQ(r.End, SurfaceEnd::Finished);
  EXPECT_EQ(r.Tested, 64u);
  EXPECT_EQ(r.TotalSectors, 64u);
  ASSERT_FALSE(r.Slowest.empty());
  EXPECT_EQ(r.Slowest[0].Lba, 10u);
  EXPECT_GE(r.Slowest[0].Micros, 4000u);
  // Each tested sector is counted in one class, so the classes add up to the card's 4 * 2 * 8
  // sectors.
  EXPECT_EQ(r.Histogram[0] + r.Histogram[1] + r.Histogram[2] + r.Histogram[3] + r.Histogram[4] +
                r.Histogram[5] + r.Histogram[6] + r.Histogram[7] + r.Histogram[8],
            64u);
  ASSERT_EQ(r.Failing.size(), 2u);
  EXPECT_EQ(r.Failing[0].Lba, 20u);
  EXPECT_EQ(r.Failing[0].Result, 0x40);
  EXPECT_EQ(r.Failing[0].Repair, RepairOutcome::RewriteFailed);
  EXPECT_EQ(r.Failing[1].Lba, 30u);
  EXPECT_EQ(r.Failing[1].Repair, RepairOutcome::RewriteOk);
  // A repaired sector still counts as defective, so the repaired ones are a part of this number
  // and not an addition to it.
  EXPECT_EQ(r.Defective, 2u);
  EXPECT_EQ(r.Repaired, 1u);
}

struct StopCase {
  std::string Key;
  SurfaceEnd End;
  // The key is printed as a number because ESC and NUL cannot be shown as text.
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << "key " << int(c.Key[0]); }
};

class SurfaceReportStopTest : public MenuTest, public testing::WithParamInterface<StopCase> {};

TEST_P(SurfaceReportStopTest, AStoppedTestIsIncompleteWithTheSectorsItTested) {
  InsertCard("4/2/8");
  console_.PressKeys("n");
  console_.PressKeysAtPoll(9, GetParam().Key);
  SurfaceTest();
  const SurfaceRecord& r = LastSurfaceRecord();
  EXPECT_EQ(r.End, GetParam().End);
  EXPECT_EQ(r.Tested, 9u);
  // The loop count runs down from the total: 64 less the 55 sectors left gives the 9 tested.
  EXPECT_EQ(Drive.TotalSectors - static_cast<uint32_t>(Interp.LoopCount), 9u);
  EXPECT_NE(SurfaceReportJson(r).find("\"complete\": false"), std::string::npos);
}

// F1 arrives as two bytes, the first of them NUL. The length is given because a string made from
// the bare literal would end at the NUL and be empty.
INSTANTIATE_TEST_SUITE_P(Keys, SurfaceReportStopTest,
                         testing::Values(StopCase{"x", SurfaceEnd::StoppedByKey},
                                         StopCase{"\033", SurfaceEnd::StoppedByEsc},
                                         StopCase{std::string("\0;", 2),  // F1
                                                  SurfaceEnd::StoppedByKey}));

TEST_F(SurfaceReportRunTest, FilesAreWrittenWholeUnderTheirNamesAndNothingElseIsLeft) {
  InsertCard("4/2/8", "unc 5\n");
  std::filesystem::create_directory(Path("out"));
  Surface.Reports[ReportFormat::Json] = Path("out/report.json");
  Surface.Reports[ReportFormat::BadSectors] = Path("out/bad.txt");
  Surface.Reports[ReportFormat::Map] = Path("out/map.svg");
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // test runs and has to be replaced.
  std::ofstream(Surface.Reports[ReportFormat::Json]) << "an earlier report";
  console_.PressKeys("n");
  SurfaceTest();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("out")))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. With the names sorted, a temporary file left behind
  // would show as an extra one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bad.txt", "map.svg", "report.json"}));
  std::stringstream report, bad;
  report << std::ifstream(Surface.Reports[ReportFormat::Json]).rdbuf();
  bad << std::ifstream(Surface.Reports[ReportFormat::BadSectors]).rdbuf();
  EXPECT_EQ(report.str(), SurfaceReportJson(LastSurfaceRecord()));
  EXPECT_EQ(bad.str(), "5\n");
}

TEST_F(SurfaceReportRunTest, AFileThatCannotBeWrittenIsNamedAndTheTestStillEnds) {
  InsertCard("4/2/8");
  // The folder is never created, so the report cannot be opened for writing there.
  Surface.Reports[ReportFormat::Json] = Path("gone/report.json");
  console_.PressKeys("n");
  testing::internal::CaptureStderr();
  SurfaceTest();
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("vata: surface test: cannot write " + Surface.Reports[ReportFormat::Json] +
                       ": folder " + Path("gone") + ": No such file or directory; " +
                       Surface.Reports[ReportFormat::Json] + " not written"),
            std::string::npos)
      << error;
  EXPECT_NE(console_.Output().find(" Total Sectors tested    : 64{EOL}\n"), std::string::npos);
}

// Device text is bytes: quotes, backslashes and bytes outside printable
// ASCII must not break the JSON.
TEST(SurfaceReportJson, DeviceTextIsEscaped) {
  // No walk was recorded, which is why the end reads "not started" and the map is null.
  SurfaceRecord r;
  r.Identified = true;
  const std::string model = "A\"B\\C\x01\xE9";
  for (size_t i = 0; i < 40; ++i) {
    const char c = i < model.size() ? model[i] : ' ';
    // The model lies in words 27 to 46, with the first character of a pair in the high byte:
    // character 0 goes to byte 55, character 1 to byte 54.
    r.Identify[2 * (27 + i / 2) + (i % 2 == 0 ? 1 : 0)] = static_cast<uint8_t>(c);
  }
  const std::string json = SurfaceReportJson(r);
  // The padding blanks are dropped, and byte E9 must come out as 00E9, not widened with its sign
  // to FFE9.
  EXPECT_NE(json.find("\"model\": \"A\\\"B\\\\C\\u0001\\u00E9\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"end\": \"not started\""), std::string::npos);
  EXPECT_NE(json.find("\"map\": null"), std::string::npos);
}

}  // namespace
