// The surface test's speed by zone on the emulated card: a slow zone of the
// fault file is the one zone found slow, with the batch's or the user's zone
// size; the report, the closing lines and the map carry it; the write mode
// keeps its burst and sustained speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "support/menu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_run.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"
#include "surface/surface_zones.h"

namespace {

constexpr uint32_t kSectors = 4 * 2 * 16;  // the card's 128 sectors

class SurfaceZonesTest : public MenuTest {
 protected:
  const SurfaceRecord& Walk(const std::string& faults, SurfaceMode mode, uint32_t batch,
                            uint64_t zoneSectors) {
    {
      std::ofstream image(Path("card.img"), std::ios::binary);
      image << std::string(kSectors * 512, '\x5A');
    }
    InsertCard("4/2/16", faults);
    StartSurfaceTest();
    EXPECT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0), SurfaceSetup::Ready);
    SetSurfaceGeometry(0);
    Surface.ZoneSectors = zoneSectors;
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    WalkSurface(SurfaceWalkHooks{}, settings);
    FinishSurfaceRecord("");
    Surface.ZoneSectors = 0;
    emulation_.reset();
    return LastSurfaceRecord();
  }
  static std::vector<uint64_t> SlowFirsts(const ZoneRecord& zones) {
    std::vector<uint64_t> firsts;
    for (const ZoneSpeed& zone : zones.Zones)
      if (zone.Slow) firsts.push_back(zone.First);
    return firsts;
  }
};

struct ZoneCase {
  const char* Name;
  uint32_t Batch;
  uint64_t ZoneSectors;  // 0: 1 % of the card (6 sectors)
  uint64_t SlowZone;     // the first LBA of the one slow zone
  size_t Zones;
  double MostMBps;  // its median at most: its bytes over 18 ms
};

// Every sector takes 1 ms (so that no zone's time is the machine's
// hiccup), those of one zone 20 ms: that zone is slow and the slowest, and
// every other is more than twice as fast. 1 % of 128 sectors is 2; batches
// of 8 are timed as a whole, so their zones are 8 sectors too.
const ZoneCase kZoneCases[] = {
    {"one_sector_commands", 1, 0, 60, 64, 2 * 512 / 40000.0},
    {"batches_and_zones_of_8", 8, 8, 64, 16, 8 * 512 / 160000.0},
};

TEST(SurfaceZoneSizes, OnePercentOrTheUsersSize) {
  ZoneRecord zones;
  StartZones(zones, 131072, 0, 256);
  EXPECT_EQ(zones.ZoneSectors, 1311u);
  StartZones(zones, 131072, 2048, 256);
  EXPECT_EQ(zones.ZoneSectors, 2048u);
  // No more than kMostZones, whatever was asked.
  StartZones(zones, kMostZones * 10, 1, 1);
  EXPECT_EQ(zones.ZoneSectors, 10u);
  EXPECT_TRUE(zones.SizeEnlarged);
}

class SurfaceZoneCaseTest : public SurfaceZonesTest,
                            public testing::WithParamInterface<ZoneCase> {};

TEST_P(SurfaceZoneCaseTest, TheSlowZoneAloneIsSlow) {
  const ZoneCase& c = GetParam();
  const std::string faults = "slow 1 0-127\nslow 20 " + std::to_string(c.SlowZone) + "-" +
                             std::to_string(c.SlowZone + (c.Batch == 1 ? 1 : 7)) + "\n";
  const SurfaceRecord& record = Walk(faults, SurfaceMode::Verify, c.Batch, c.ZoneSectors);
  const ZoneRecord& zones = record.Zones;
  ASSERT_EQ(zones.Zones.size(), c.Zones);
  const std::vector<uint64_t> slow = SlowFirsts(zones);
  EXPECT_NE(std::find(slow.begin(), slow.end(), c.SlowZone), slow.end());
  const std::vector<size_t> slowest = SlowestZones(zones, kSlowestZonesNamed);
  ASSERT_FALSE(slowest.empty());
  EXPECT_EQ(zones.Zones[slowest[0]].First, c.SlowZone);
  EXPECT_LE(zones.Zones[slowest[0]].MedianMBps, c.MostMBps);
  EXPECT_GT(zones.CardMedianMBps, kSlowZoneFactor * zones.Zones[slowest[0]].MedianMBps);
  for (const ZoneSpeed& zone : zones.Zones) {
    if (zone.Judged && zone.First != c.SlowZone) {
      EXPECT_GT(zone.MedianMBps, 2 * zones.Zones[slowest[0]].MedianMBps) << zone.First;
    }
  }
  // Every sector lies in one zone, the zones in address order.
  uint64_t next = 0;
  for (const ZoneSpeed& zone : zones.Zones) {
    EXPECT_EQ(zone.First, next);
    EXPECT_LE(zone.MinMBps, zone.MedianMBps);
    EXPECT_LE(zone.MedianMBps, zone.MaxMBps);
    next = zone.First + zone.Sectors;
  }
  EXPECT_EQ(next, kSectors);

  // The closing lines name it first, the report and the map carry it.
  const std::vector<std::string> lines = ZoneLines(record);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Zones: " + std::to_string(c.Zones) + " of ", 0), 0u) << lines[0];
  const std::string first = c.Batch == 1 ? "LBA 60-61 " : "LBA 64-71 ";
  EXPECT_EQ(lines[1].rfind("Slowest zones: " + first, 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" MB/s (slow)"), std::string::npos) << lines[1];
  const std::string json = SurfaceReportJson(record);
  EXPECT_NE(json.find("\"slowest_zones\": [\n      " + std::to_string(c.SlowZone) + ","),
            std::string::npos)
      << json.substr(json.find("\"zones\""), 400);
  EXPECT_NE(json.find("\"slow_zones\": " + std::to_string(slow.size()) + ","), std::string::npos);
  EXPECT_NE(SurfaceMapSvg(record).find("slow zone (" + std::to_string(slow.size()) + ")"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceZoneCaseTest, testing::ValuesIn(kZoneCases),
                         [](const testing::TestParamInfo<ZoneCase>& info) {
                           return std::string(info.param.Name);
                         });

// The write mode times its writes: sustained is at most the burst.
TEST_F(SurfaceZonesTest, WriteModeKeepsBurstAndSustainedSpeed) {
  const SurfaceRecord& record = Walk("", SurfaceMode::Write, 16, 0);
  const ZoneRecord& zones = record.Zones;
  // Four patterns, each sector written once for each (a batch a loaded
  // machine made slow is walked again, and written again).
  EXPECT_GE(zones.WrittenBytes, uint64_t{kSectors} * 512 * 4);
  EXPECT_GT(zones.BurstMBps, 0);
  EXPECT_GT(SustainedWriteMBps(zones), 0);
  EXPECT_LE(SustainedWriteMBps(zones), zones.BurstMBps);
  const std::vector<std::string> lines = ZoneLines(record);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Write speed: burst ", 0), 0u) << lines[0];
  EXPECT_NE(SurfaceReportJson(record).find("\"sustained_mb_per_s\": "), std::string::npos);
}

}  // namespace
