// Flaky sectors on the emulated card: a sector that fails once and then
// reads (a one-time fault) is recovered, not defective, whatever the mode
// and batch; each failing sector is read at most kSurfaceRereads times; the
// CFA extended error code is kept; the report, the bad-sector list and a
// resumed test carry them; the exit code counts them only when asked.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "support/menu_fixture.h"
#include "surface/flaky_sectors.h"
#include "surface/surface_report.h"
#include "surface/surface_resume.h"
#include "surface/surface_run.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"

namespace {

constexpr uint32_t kSectors = 16 * 2 * 16;  // the card's 512 sectors
constexpr uint16_t kUnc = 0x40;
constexpr uint16_t kExtendedUncorrectable = 0x11;

struct Seen {
  uint64_t Lba;
  uint16_t Result;
  bool Recovered;
  uint16_t Extended;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.Lba << ", " << std::hex << s.Result << ", " << s.Recovered << ", "
             << s.Extended << std::dec << "}";
}

class FlakySectorTest : public MenuTest {
 protected:
  // Walks the 16/2/16 card with the faults; stopAfter: the sectors after
  // which the walk is stopped (0: never). The commands it sent in
  // commands_.
  void Walk(const std::string& faults, SurfaceMode mode, uint32_t batch, uint64_t stopAfter = 0) {
    {
      std::ofstream image(Path("card.img"), std::ios::binary);
      image << std::string(kSectors * 512, '\x5A');
    }
    InsertCard("16/2/16", faults);
    StartSurfaceTest();
    ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0]), SurfaceSetup::Ready);
    SetSurfaceGeometry(0);
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    SurfaceWalkHooks hooks;
    stopAfter_ = stopAfter;
    hooks.Context = this;
    if (stopAfter != 0) {
      hooks.StopWanted = [](void* context) {
        auto* self = static_cast<FlakySectorTest*>(context);
        return LastSurfaceRecord().Tested >= self->stopAfter_;
      };
    }
    const uint64_t before = CommandsWritten();
    WalkSurface(hooks, settings);
    commands_ = CommandsWritten() - before;
    FinishSurfaceRecord("");
    seen_.clear();
    for (const FailingSector& f : LastSurfaceRecord().Failing)
      seen_.push_back(Seen{f.Lba, f.Result, f.Recovered, f.Extended});
    emulation_.reset();
  }
  uint64_t stopAfter_ = 0;
  uint64_t commands_ = 0;
  std::vector<Seen> seen_;
};

struct ModeBatch {
  SurfaceMode Mode;
  uint32_t Batch;
};

class FlakyModesTest : public FlakySectorTest, public testing::WithParamInterface<ModeBatch> {};

// One-time faults at a batch's first and last sector, in the middle of one
// and on the card's last, beside a sector that stays unreadable: the same
// recovered and defective sectors in every batch, as the one-sector walk
// finds them, with the card's extended error code.
TEST_P(FlakyModesTest, OneTimeFaultsAreRecoveredWhateverTheBatch) {
  Walk("once 0 63 64 200 511\nunc 100\n", GetParam().Mode, GetParam().Batch);
  const uint16_t x = kExtendedUncorrectable;
  EXPECT_EQ(seen_, (std::vector<Seen>{{0, kUnc, true, x},
                                      {63, kUnc, true, x},
                                      {64, kUnc, true, x},
                                      {100, kUnc, false, x},
                                      {200, kUnc, true, x},
                                      {511, kUnc, true, x}}));
  EXPECT_EQ(Surface.RecoveredCount, 5u);
  EXPECT_EQ(Surface.DefectiveCount, 1u);
  const SurfaceRecord& record = LastSurfaceRecord();
  EXPECT_EQ(record.Recovered, 5u);
  EXPECT_EQ(record.Tested, kSectors);
  // The list names what is defective; a recovered sector only when it
  // counts as one.
  EXPECT_EQ(BadSectorList(record), "100\n");
  EXPECT_EQ(SurfaceRecordExitCode(record), kExitSurfaceDefective);
}

INSTANTIATE_TEST_SUITE_P(Batches, FlakyModesTest,
                         testing::Values(ModeBatch{SurfaceMode::Verify, 1},
                                         ModeBatch{SurfaceMode::Verify, 7},
                                         ModeBatch{SurfaceMode::Verify, 256},
                                         ModeBatch{SurfaceMode::Read, 1},
                                         ModeBatch{SurfaceMode::Read, 64}));

// The re-walk of a failing sector reads it at most kSurfaceRereads times in
// all, with one REQUEST EXTENDED ERROR after the first failure: a one-sector
// walk sends one command a sector and these.
TEST_F(FlakySectorTest, AFailingSectorIsReadAtMostTheDocumentedTimes) {
  Walk("", SurfaceMode::Verify, 1);
  EXPECT_EQ(commands_, kSectors);
  Walk("unc 100\n", SurfaceMode::Verify, 1);
  EXPECT_EQ(commands_, kSectors + 1 + (kSurfaceRereads - 1));
  // A flaky sector reads at the first re-read.
  Walk("once 100\n", SurfaceMode::Verify, 1);
  EXPECT_EQ(commands_, kSectors + 1 + 1);
  // The write mode's check writes: it is not repeated, and its rewrite
  // clears a one-time fault.
  Walk("once 100\nunc 300\n", SurfaceMode::Write, 1);
  EXPECT_EQ(seen_, (std::vector<Seen>{}));
}

// The report carries the kind, the extended code and the count; a resumed
// test takes the recovered sectors back as recovered, and counts them so.
TEST_F(FlakySectorTest, ReportAndResumeKeepRecoveredSectors) {
  Walk("once 10\nunc 20\n", SurfaceMode::Verify, 1, 300);
  const SurfaceRecord& record = LastSurfaceRecord();
  ASSERT_EQ(record.Tested, 300u);
  const std::string json = SurfaceReportJson(record);
  EXPECT_NE(json.find("\"kind\": \"recovered\",\n      \"recovered\": true,\n      "
                      "\"extended_error\": 17"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"recovered\": 1,"), std::string::npos);
  SurfaceResumePoint point;
  std::string error;
  ASSERT_TRUE(ParseSurfaceResumePoint(json, point, error)) << error;
  ASSERT_EQ(point.Failing.size(), 2u);
  EXPECT_TRUE(point.Failing[0].Recovered);
  EXPECT_EQ(point.Failing[0].Extended, kExtendedUncorrectable);
  EXPECT_FALSE(point.Failing[1].Recovered);
  EXPECT_EQ(point.Defective, 1u);
  StartSurfaceTest();
  RecordEarlierPart(0, 300, point.Histogram, point.Slowest, point.Failing, point.WalkMicros);
  EXPECT_EQ(LastSurfaceRecord().Recovered, 1u);
}

// --recovered-defective: a recovered sector counts as a defective one left
// (not repaired), in the exit code and the list.
TEST(FlakyExitCode, RecoveredSectorsCountOnlyWhenAsked) {
  SurfaceRecord record;
  record.End = SurfaceEnd::Finished;
  record.Recovered = 2;
  EXPECT_EQ(SurfaceRecordExitCode(record), kExitSurfaceClean);
  record.RecoveredCountsDefective = true;
  EXPECT_EQ(SurfaceRecordExitCode(record), kExitSurfaceDefective);
  record.Defective = 1;
  record.Repaired = 1;
  EXPECT_EQ(SurfaceRecordExitCode(record), kExitSurfaceDefective);
  record.RecoveredCountsDefective = false;
  EXPECT_EQ(SurfaceRecordExitCode(record), kExitSurfaceRepaired);
}

}  // namespace
