// The surface walk's modes and batches on the emulated card: whatever the
// batch, the failing sectors, their results, the counts, the repairs and the
// bad-sector list are those of the one-sector walk; the write mode's compare
// finds a lost write; slow sectors inside a batch are still found.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "access/port_bus.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "support/menu_fixture.h"
#include "surface/flaky_sectors.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"

namespace {

constexpr uint32_t kSectors = 16 * 2 * 16;  // the card's 512 sectors

struct Failure {
  uint64_t Lba;
  uint16_t Result;
  RepairOutcome Repair;
  bool operator==(const Failure&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Failure& f) {
  return out << "{lba " << f.Lba << ", result " << std::hex << f.Result << std::dec << ", repair "
             << static_cast<int>(f.Repair) << "}";
}

struct WalkResult {
  std::vector<Failure> Failing;
  uint64_t Defective = 0, Repaired = 0, Tested = 0;
  int32_t LoopCount = -1;
  std::string BadSectors;
};

class SurfaceWalkTest : public MenuTest {
 protected:
  // A 16/2/16 card whose sectors hold 5Ah, with the faults.
  WalkResult Walk(const std::string& faults, SurfaceMode mode, uint16_t batch, bool repair,
                  uint16_t blockSize = 512) {
    {
      std::ofstream image(Path("card.img"), std::ios::binary);
      image << std::string(kSectors * 512, '\x5A');
    }
    InsertCard("16/2/16", faults);
    Surface.BadBlockSize = blockSize;
    StartSurfaceTest();
    EXPECT_EQ(IdentifySurface(Drive.IdentifyTable[0]), SurfaceSetup::Ready);
    SetSurfaceGeometry();
    Surface.RepairWanted = repair;
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    WalkSurface(SurfaceWalkHooks{}, settings);
    FinishSurfaceRecord("");
    WalkResult result;
    const SurfaceRecord& record = LastSurfaceRecord();
    for (const FailingSector& f : record.Failing)
      result.Failing.push_back(Failure{f.Lba, f.Result, f.Repair});
    result.Defective = Surface.DefectiveCount;
    result.Repaired = Surface.RepairedCount;
    result.Tested = record.Tested;
    result.LoopCount = Interp.LoopCount;
    result.BadSectors = BadSectorList(record);
    emulation_.reset();
    return result;
  }
};

constexpr uint16_t kUnc = 0x40, kAmnf = 0x01, kIdnf = 0x10, kAbrt = 0x04;
constexpr RepairOutcome kNo = RepairOutcome::NotWanted;
constexpr RepairOutcome kOk = RepairOutcome::RewriteOk;
constexpr RepairOutcome kFailed = RepairOutcome::RewriteFailed;

struct FaultCase {
  const char* Name;
  const char* Faults;
  bool Repair;
  // What each mode finds: verify, read, write.
  std::vector<Failure> Found[3];
};

// Batches of 7 end at 6, 13, ...; of 64 at 63, 127, ...; 256 covers half the
// card. Faults sit on the first and last sector of a batch and of the card.
const FaultCase kCases[] = {
    {"UncAtBatchEdges",
     "unc 0 63 64 127 511\n",
     false,
     {{{0, kUnc, kNo}, {63, kUnc, kNo}, {64, kUnc, kNo}, {127, kUnc, kNo}, {511, kUnc, kNo}},
      {{0, kUnc, kNo}, {63, kUnc, kNo}, {64, kUnc, kNo}, {127, kUnc, kNo}, {511, kUnc, kNo}},
      // Written patterns replace the unreadable data, as on a card that
      // remaps on write.
      {}}},
    {"AmnfRunAndIdnf",
     "amnf 255-257\nidnf 300\n",
     false,
     {{{255, kAmnf, kNo}, {256, kAmnf, kNo}, {257, kAmnf, kNo}, {300, kIdnf, kNo}},
      {{255, kAmnf, kNo}, {256, kAmnf, kNo}, {257, kAmnf, kNo}, {300, kIdnf, kNo}},
      {{300, kIdnf, kNo}}}},
    {"WriteFaultShowsInWriteModeOnly",
     "writefail 6 7\n",
     false,
     {{}, {}, {{6, kAbrt, kNo}, {7, kAbrt, kNo}}}},
    {"LostWriteCaughtByTheCompare",
     "lostwrite 13 14\n",
     false,
     {{}, {}, {{13, ResultMismatch, kNo}, {14, ResultMismatch, kNo}}}},
    {"Repairs",
     // 20 is repaired; 21 takes no write; 22's writes are lost, so it stays
     // unreadable.
     "unc 20 21 22\nwritefail 21\nlostwrite 22\nidnf 400\n",
     true,
     {{{20, kUnc, kOk}, {21, kUnc, kFailed}, {22, kUnc, kFailed}, {400, kIdnf, kFailed}},
      {{20, kUnc, kOk}, {21, kUnc, kFailed}, {22, kUnc, kFailed}, {400, kIdnf, kFailed}},
      {{21, kAbrt, kFailed}, {22, kUnc, kFailed}, {400, kIdnf, kFailed}}}},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.Name; }

class SurfaceFaultTableTest
    : public SurfaceWalkTest,
      public testing::WithParamInterface<std::tuple<FaultCase, SurfaceMode, uint16_t>> {};

TEST_P(SurfaceFaultTableTest, EveryBatchFindsWhatTheOneSectorWalkFinds) {
  const auto& [c, mode, batch] = GetParam();
  const WalkResult got = Walk(c.Faults, mode, batch, c.Repair);
  const std::vector<Failure>& expected = c.Found[static_cast<int>(mode)];
  EXPECT_EQ(got.Failing, expected);
  EXPECT_EQ(got.Defective, expected.size());
  uint32_t repaired = 0;
  std::string list;
  for (const Failure& f : expected) {
    if (f.Repair == kOk)
      ++repaired;
    else
      list += std::to_string(f.Lba) + "\n";
  }
  EXPECT_EQ(got.Repaired, repaired);
  EXPECT_EQ(got.BadSectors, list);
  EXPECT_EQ(got.Tested, kSectors);
  EXPECT_EQ(got.LoopCount, 0);
}

std::string CaseName(
    const testing::TestParamInfo<std::tuple<FaultCase, SurfaceMode, uint16_t>>& info) {
  const char* modes[] = {"Verify", "Read", "Write"};
  return std::string(std::get<0>(info.param).Name) + "_" +
         modes[static_cast<int>(std::get<1>(info.param))] + "_Batch" +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Faults, SurfaceFaultTableTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(SurfaceMode::Verify, SurfaceMode::Read,
                                                          SurfaceMode::Write),
                                          testing::Values(1, 7, 64, 256)),
                         CaseName);

// A lost write leaves the sector as it was, so the write mode must notice
// it by the data, not by the drive's answer.
TEST_F(SurfaceWalkTest, WriteModeLeavesZerosAndTheLostSectorItsOldData) {
  Walk("lostwrite 100\n", SurfaceMode::Write, 64, false);
  InsertCard("16/2/16");
  EXPECT_EQ(ImageSector("card.img", 99), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(ImageSector("card.img", 100), std::vector<uint8_t>(512, 0x5A));
  EXPECT_EQ(ImageSector("card.img", 511), std::vector<uint8_t>(512, 0));
}

TEST_F(SurfaceWalkTest, ReadAndVerifyModesWriteNothing) {
  for (SurfaceMode mode : {SurfaceMode::Verify, SurfaceMode::Read}) {
    Walk("unc 3\n", mode, 64, false);
    InsertCard("16/2/16");
    for (uint32_t lba : {0u, 3u, 200u, 511u})
      EXPECT_EQ(ImageSector("card.img", lba), std::vector<uint8_t>(512, 0x5A)) << lba;
    emulation_.reset();
  }
}

// Slow sectors on a batch's first and last sector (of 64; inside the second
// batch of 256, as the first is always walked sector by sector) show as the
// slowest with their own time, as in the one-sector walk; the sleep is far
// above any scheduling delay.
class SurfaceSlowTest : public SurfaceWalkTest,
                        public testing::WithParamInterface<std::tuple<SurfaceMode, uint16_t>> {};

TEST_P(SurfaceSlowTest, SlowSectorsInsideBatchesAreTimedAlone) {
  const auto& [mode, batch] = GetParam();
  Walk("slow 80 320 383\n", mode, batch, false);
  const SurfaceRecord& record = LastSurfaceRecord();
  ASSERT_GE(record.Slowest.size(), 3u);
  std::set<uint64_t> slowest = {record.Slowest[0].Lba, record.Slowest[1].Lba};
  EXPECT_EQ(slowest, (std::set<uint64_t>{320, 383}));
  EXPECT_GE(record.Slowest[1].Micros, 80000u);
  EXPECT_LT(record.Slowest[2].Micros, 80000u) << "no other sector carries the slow time";
  EXPECT_EQ(record.Batch, batch);
}

INSTANTIATE_TEST_SUITE_P(Batches, SurfaceSlowTest,
                         testing::Combine(testing::Values(SurfaceMode::Verify, SurfaceMode::Read,
                                                          SurfaceMode::Write),
                                          testing::Values(1, 64, 256)));

// A 16/2/16 card whose LBA reaches 700 sectors: batches stop at the
// geometry's end and go on by LBA, and find the same sectors on both sides.
class SurfaceBeyondTest : public SurfaceWalkTest,
                          public testing::WithParamInterface<std::tuple<SurfaceMode, uint16_t>> {};

TEST_P(SurfaceBeyondTest, BatchesGoOnByLbaPastTheGeometry) {
  const auto& [mode, batch] = GetParam();
  std::ofstream(Path("card.img"), std::ios::binary) << std::string(700 * 512, '\x5A');
  InsertCard("16/2/16", "idnf 511 512 699\nunc 600\n");
  Drive.LbaMode = 0;
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0]), SurfaceSetup::Ready);
  ASSERT_EQ(Drive.TotalSectors, 700u);
  SetSurfaceGeometry();
  SurfaceWalkSettings settings;
  settings.Mode = mode;
  settings.Batch = batch;
  std::vector<std::pair<uint32_t, bool>> failed;
  SurfaceWalkHooks hooks;
  hooks.Context = &failed;
  hooks.Failed = [](void* context, const SurfaceSector& sector) {
    static_cast<std::vector<std::pair<uint32_t, bool>>*>(context)->emplace_back(sector.Lba,
                                                                                sector.ByLba);
  };
  WalkSurface(hooks, settings);
  FinishSurfaceRecord("");
  std::vector<std::pair<uint32_t, bool>> expected = {{511, false}, {512, true}, {699, true}};
  if (mode != SurfaceMode::Write) expected.insert(expected.begin() + 2, {600, true});
  EXPECT_EQ(failed, expected);
  EXPECT_EQ(LastSurfaceRecord().Tested, 700u);
  EXPECT_EQ(Interp.LoopCount, 0);
  EXPECT_EQ(Drive.LbaMode, 0) << "the addressing is given back";
}

INSTANTIATE_TEST_SUITE_P(Batches, SurfaceBeyondTest,
                         testing::Combine(testing::Values(SurfaceMode::Verify, SurfaceMode::Read,
                                                          SurfaceMode::Write),
                                          testing::Values(1, 7, 64, 256)));

// The emulated channel's bus, with a count of each command code written.
class CommandCountingBus final : public PortBus {
 public:
  explicit CommandCountingBus(PortBus& inner) : inner_(inner) {}
  std::map<uint8_t, uint32_t> Commands;

  uint8_t InByte(uint16_t port) override { return inner_.InByte(port); }
  uint16_t InWord(uint16_t port) override { return inner_.InWord(port); }
  void OutByte(uint16_t port, uint8_t value) override {
    if (port == 0x1F7) ++Commands[value];
    inner_.OutByte(port, value);
  }
  void OutWord(uint16_t port, uint16_t value) override { inner_.OutWord(port, value); }
  void InWords(uint16_t port, uint8_t* bytes, size_t count) override {
    inner_.InWords(port, bytes, count);
  }
  void OutWords(uint16_t port, const uint8_t* bytes, size_t count) override {
    inner_.OutWords(port, bytes, count);
  }

 private:
  PortBus& inner_;
};

// A master of 140/16/32 (71,680 sectors) with the 48-bit set: batches of
// more than 256 sectors go by the 48-bit commands, and still find exactly
// the one-sector walk's sectors. Faults sit on the first and last sector of
// batches of 300 (256-555, 556-855), 1024 (256-1279, 1280-2303) and 65,536
// (256-65791, then 65792 to the card's end) after the 256 sectors walked one
// a command.
class SurfaceWideBatchTest : public SurfaceWalkTest,
                             public testing::WithParamInterface<std::tuple<SurfaceMode, uint32_t>> {
};

TEST_P(SurfaceWideBatchTest, The48BitBatchesFindWhatTheOneSectorWalkFinds) {
  const auto& [mode, batch] = GetParam();
  constexpr uint32_t kCard = 140 * 16 * 32;
  std::ofstream(Path("wide.img"), std::ios::binary) << std::string(kCard * 512, '\x5A');
  std::ofstream(Path("faults.txt"))
      << "idnf 256 555 556 1279 1280 65791 65792 71679\nunc 2000\nwritefail 3000\n"
         "lostwrite 4000\n";
  EmulatedDriveConfig drive;
  drive.Location = "master";
  drive.ImagePath = Path("wide.img");
  drive.FaultsPath = Path("faults.txt");
  drive.Lba48 = 1;
  drive.Cylinders = 140;
  drive.Heads = 16;
  drive.Sectors = 32;
  Start(drive);
  UseDirectAccess();
  CommandCountingBus counting(emulation_->Bus());
  std::vector<Failure> expected;
  for (uint32_t lba : {256u, 555u, 556u, 1279u, 1280u}) expected.push_back({lba, kIdnf, kNo});
  // The write mode's patterns replace the unreadable sector's data.
  if (mode != SurfaceMode::Write) expected.push_back({2000, kUnc, kNo});
  if (mode == SurfaceMode::Write) {
    expected.push_back({3000, kAbrt, kNo});
    expected.push_back({4000, ResultMismatch, kNo});
  }
  for (uint32_t lba : {65791u, 65792u, 71679u}) expected.push_back({lba, kIdnf, kNo});

  // Every batch of more than 256 sectors went as one 48-bit command (for
  // write, its first write at least), smaller ones by the 28-bit commands,
  // and only the failing batches were walked again: a fast batch of many
  // sectors is not taken for a slow one. (The first min(batch, 256) sectors
  // go one a command.)
  const uint32_t first = std::min<uint32_t>(batch, 256);
  uint32_t wide = 0, narrow = first;
  for (uint32_t at = first; at < kCard; at += batch) {
    const uint32_t size = std::min(batch, kCard - at);
    (size > 256 ? wide : narrow) += 1;
    const bool fails = std::any_of(expected.begin(), expected.end(), [&](const Failure& f) {
      return f.Lba >= at && f.Lba < at + size;
    });
    if (fails && size > 1) narrow += size;
  }
  // Each failing sector is read again, to tell a flaky one: the checks of
  // flaky_sectors.h in all (the write mode's check is not repeated).
  if (mode != SurfaceMode::Write)
    narrow += static_cast<uint32_t>(expected.size()) * (kSurfaceRereads - 1);
  const uint8_t extended = mode == SurfaceMode::Verify ? 0x42
                           : mode == SurfaceMode::Read ? 0x24
                                                       : 0x34;
  const uint8_t standard = mode == SurfaceMode::Verify ? 0x40 : 0x20;

  // A clean batch slower than the walk's rule allows is walked again, and a
  // loaded machine can stall any one batch: the walk is tried up to three
  // times, and one of them must send exactly the commands of a walk whose
  // clean batches were all fast. (A fast batch taken for a slow one fails
  // every try.) Every try finds exactly the one-sector walk's sectors.
  bool exact = false;
  for (int attempt = 0; attempt < 3 && !exact; ++attempt) {
    counting.Commands.clear();
    SetPortBus(&counting);
    StartSurfaceTest();
    ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0), SurfaceSetup::Ready);
    ASSERT_EQ(Drive.TotalSectors, kCard);
    SetSurfaceGeometry(0);
    const char* why = "";
    ASSERT_EQ(SurfaceBatchLimit(mode, why), 65536u) << why;
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    WalkSurface(SurfaceWalkHooks{}, settings);
    FinishSurfaceRecord("");
    SetPortBus(&emulation_->Bus());

    std::vector<Failure> got;
    for (const FailingSector& f : LastSurfaceRecord().Failing)
      got.push_back(Failure{f.Lba, f.Result, f.Repair});
    EXPECT_EQ(got, expected) << "try " << attempt + 1;
    EXPECT_EQ(LastSurfaceRecord().Tested, kCard);
    EXPECT_EQ(LastSurfaceRecord().Batch, batch);
    EXPECT_EQ(Interp.LoopCount, 0);
    EXPECT_EQ(Drive.LbaMode, 0) << "the addressing is given back";
    exact = mode == SurfaceMode::Write
                ? counting.Commands[extended] >= wide
                : counting.Commands[extended] == wide && counting.Commands[standard] == narrow;
  }
  if (mode == SurfaceMode::Write) {
    EXPECT_GE(counting.Commands[extended], wide);
  } else {
    EXPECT_EQ(counting.Commands[extended], wide);
    EXPECT_EQ(counting.Commands[standard], narrow);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, SurfaceWideBatchTest,
                         testing::Combine(testing::Values(SurfaceMode::Verify, SurfaceMode::Read,
                                                          SurfaceMode::Write),
                                          testing::Values(1u, 300u, 1024u, 65536u)));

// The list in blocks of N bytes names each block holding a sector left
// failing, once.
TEST_F(SurfaceWalkTest, BadSectorListInBlocks) {
  struct Case {
    uint16_t BlockSize;
    const char* List;
  };
  for (const Case& c : {Case{512, "1\n2\n9\n100\n"}, Case{1024, "0\n1\n4\n50\n"},
                        Case{2048, "0\n2\n25\n"}, Case{4096, "0\n1\n12\n"}}) {
    const WalkResult got = Walk("unc 1 2 9 100\n", SurfaceMode::Verify, 64, false, c.BlockSize);
    EXPECT_EQ(got.BadSectors, c.List) << c.BlockSize;
  }
}

}  // namespace
