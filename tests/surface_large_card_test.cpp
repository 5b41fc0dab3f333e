// The surface test's record and files on a card beyond 32 bits of sectors:
// a sparse 2 TiB card (2^32 + 4096 sectors) walked over its last sectors in
// large batches, with faults past 2^32.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drive/drive_state.h"
#include "menu/menu.h"
#include "support/menu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"

namespace {

constexpr uint64_t kCardSectors = (uint64_t{1} << 32) + 4096;
// The walk covers the card's last 5000 sectors, from just below 2^32; a
// fault before its first sector is not found.
constexpr uint64_t kFirst = kCardSectors - 5000;
constexpr uint64_t kBeforeFirst = kFirst - 1;
constexpr uint64_t kBadLow = (uint64_t{1} << 32) + 5;     // 4294967301
constexpr uint64_t kBadHigh = kCardSectors - 1;           // the last sector
constexpr uint64_t kBelow32 = (uint64_t{1} << 32) - 100;  // 4294967196

class LargeCardSurfaceTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    std::ofstream(Path("card.img")).close();
    std::filesystem::resize_file(Path("card.img"), kCardSectors * 512);
    InsertCard("", "unc " + std::to_string(kBeforeFirst) + " " + std::to_string(kBelow32) + " " +
                       std::to_string(kBadLow) + " " + std::to_string(kBadHigh) + "\n");
    Surface.Reports[ReportFormat::Json] = Path("report.json");
    Surface.Reports[ReportFormat::BadSectors] = Path("bad.txt");
    Surface.Reports[ReportFormat::Map] = Path("map.svg");
  }
  static std::string Read(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
};

TEST_F(LargeCardSurfaceTest, FaultsPast32BitsAreFoundCountedAndListed) {
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0), SurfaceSetup::Ready);
  ASSERT_EQ(Drive.TotalSectors, kCardSectors);
  SetSurfaceGeometry(0);
  SetSurfaceStart(kFirst);
  EXPECT_EQ(Surface.SurfaceLeft, 5000u);
  SurfaceWalkSettings settings;
  settings.Batch = 256;
  WalkSurface(SurfaceWalkHooks{}, settings);
  FinishSurfaceRecord("");

  const SurfaceRecord& record = LastSurfaceRecord();
  EXPECT_EQ(Surface.SurfaceLeft, 0u);
  EXPECT_EQ(record.End, SurfaceEnd::Finished);
  EXPECT_EQ(record.Tested, 5000u);
  EXPECT_EQ(record.TotalSectors, kCardSectors);
  ASSERT_EQ(record.Failing.size(), 3u);
  EXPECT_EQ(record.Failing[0].Lba, kBelow32);
  EXPECT_EQ(record.Failing[1].Lba, kBadLow);
  EXPECT_EQ(record.Failing[2].Lba, kBadHigh);
  EXPECT_EQ(Surface.DefectiveCount, 3u);

  EXPECT_EQ(Read(Path("bad.txt")), "4294967196\n4294967301\n4294971391\n");
  const std::string report = Read(Path("report.json"));
  EXPECT_NE(report.find("\"lba\": 4294967301,\n      \"cylinder\": null"), std::string::npos)
      << report.substr(0, 3000);
  EXPECT_NE(report.find("\"sectors\": 4294971392"), std::string::npos);
  EXPECT_NE(report.find("\"sectors_tested\": 5000,"), std::string::npos);
  const std::string map = Read(Path("map.svg"));
  EXPECT_NE(map.find("Tested 5000 of 4294971392 sectors: 3 defective"), std::string::npos);
  EXPECT_NE(map.find("not tested (4294966392)"), std::string::npos);
}

// In blocks of 4096 bytes the list holds each failing block once, its
// number past 2^29 (the sector's LBA over 8).
TEST_F(LargeCardSurfaceTest, BadSectorListInLargeBlocks) {
  Surface.BadBlockSize = 4096;
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0), SurfaceSetup::Ready);
  SetSurfaceGeometry(0);
  SetSurfaceStart(kFirst);
  SurfaceWalkSettings settings;
  settings.Batch = 256;
  WalkSurface(SurfaceWalkHooks{}, settings);
  FinishSurfaceRecord("");
  EXPECT_EQ(Read(Path("bad.txt")), std::to_string(kBelow32 / 8) + "\n" +
                                       std::to_string(kBadLow / 8) + "\n" +
                                       std::to_string(kBadHigh / 8) + "\n");
}

// The map of the whole card: whole-track cells of about 2^32 / 4000
// sectors, the walked cells at the end coloured, those before it untested.
TEST(LargeCardMapTest, LayoutCoversTheWholeCard) {
  const MapLayout layout = ChooseMapLayout(16383, 16, 63, kCardSectors);
  EXPECT_EQ(layout.SectorsPerCell % 63, 0u);
  EXPECT_GE(layout.SectorsPerCell * layout.Cells, kCardSectors);
  EXPECT_LT(layout.SectorsPerCell * (layout.Cells - 1), kCardSectors);
  EXPECT_LE(layout.Cells, kMapCellsWanted);
}

// Sectors a second stay right for counts whose product with a million
// passes 64 bits.
TEST(LargeCardMapTest, SectorsPerSecondOfA48BitCount) {
  EXPECT_EQ(SectorsPerSecond(uint64_t{1} << 47, 1000000), uint64_t{1} << 47);
  EXPECT_EQ(SectorsPerSecond(uint64_t{1} << 47, 2000000), uint64_t{1} << 46);
  EXPECT_EQ(SectorsPerSecond(3, 2), 1500000u);
  EXPECT_EQ(SectorsPerSecond(5, 0), 0u);
}

}  // namespace

namespace {

// A card that claims 419,430,400 sectors in words 60-61 (beyond the
// 0FFFFFFFh they may hold, as QEMU's ide-cf does) without the 48-bit set:
// the walk covers the 0FFFFFFFh sectors a 28-bit LBA reaches and says so,
// rather than finding every sector beyond them failing.
class OverclaimingCardTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    bus_.SetGeometry(16383, 16, 63);
    bus_.Words[49] = 0x0200;
    bus_.Words[60] = 0x0000;
    bus_.Words[61] = 0x1900;
    SetPortBus(&bus_);
    UseDirectAccess();
  }
  ScriptedBus bus_;
};

TEST_F(OverclaimingCardTest, WalkStopsAtThe28BitReachAndSaysSo) {
  console_.PressKeys("n");
  console_.PressKeysAtPoll(3, "x");
  SurfaceTest();
  EXPECT_EQ(Drive.TotalSectors, 0x0FFFFFFFu);
  EXPECT_NE(console_.Output().find(
                " The card holds 419430400 sectors: only the first 268435455 are tested \n"),
            std::string::npos)
      << console_.Output().substr(0, 2000);
}

}  // namespace
