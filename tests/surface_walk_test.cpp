// The surface walk's modes and batches on the emulated card: whatever the
// batch, the failing sectors, their results, the counts, the repairs and the
// bad-sector list are those of the one-sector walk; the write mode's compare
// finds a lost write; a stall costs no command, and slow sectors inside a
// batch show in the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/port_bus.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "support/emulated_clock.h"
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

// The emulated channel's bus, with a count of each command code written;
// each command also moves the emulated clock by CommandMicros, and by a
// stall's time for the commands named in Stalls (by code and their order
// among the commands of that code that move more than one sector).
class CommandCountingBus final : public PortBus {
 public:
  explicit CommandCountingBus(PortBus& inner) : inner_(inner) {}
  std::map<uint8_t, uint32_t> Commands;
  uint32_t CommandMicros = 0;
  std::map<std::pair<uint8_t, uint32_t>, uint32_t> Stalls;

  uint8_t InByte(uint16_t port) override { return inner_.InByte(port); }
  uint16_t InWord(uint16_t port) override { return inner_.InWord(port); }
  void OutByte(uint16_t port, uint8_t value) override {
    if (port == 0x1F2) count_ = value;
    if (port == 0x1F7) {
      ++Commands[value];
      EmulatedClock::AdvanceMicros(CommandMicros);
      if (count_ != 1) {
        const auto stall = Stalls.find({value, ++batches_[value]});
        if (stall != Stalls.end()) EmulatedClock::AdvanceMicros(stall->second);
      }
    }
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
  uint8_t count_ = 1;
  std::map<uint8_t, uint32_t> batches_;
};

constexpr uint8_t kVerify = 0x40, kRead = 0x20, kWrite = 0x30;

// A 16/2/16 master of 5Ah sectors with the faults, reached by ports, walked
// on the emulated clock with each command counted.
class SurfaceCountedWalkTest : public SurfaceWalkTest {
 protected:
  void WalkCounted(const std::string& faults, SurfaceMode mode, uint32_t batch) {
    std::ofstream(Path("master.img"), std::ios::binary) << std::string(kSectors * 512, '\x5A');
    AttachMaster("16/2/16", faults);
    bus_.emplace(emulation_->Bus());
    bus_->CommandMicros = commandMicros_;
    bus_->Stalls = stalls_;
    SetPortBus(&*bus_);
    StartSurfaceTest();
    ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0), SurfaceSetup::Ready);
    SetSurfaceGeometry(0);
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    WalkSurface(SurfaceWalkHooks{}, settings);
    FinishSurfaceRecord("");
    SetPortBus(&emulation_->Bus());
  }
  // The commands of the walk's kinds: those of a walk of batches of batch
  // sectors, with rewalked batches of 64 walked again by one read (or
  // verify) a sector.
  static std::map<uint8_t, uint32_t> WalkCommands(const std::map<uint8_t, uint32_t>& all) {
    std::map<uint8_t, uint32_t> walk;
    for (uint8_t code : {kVerify, kRead, kWrite})
      if (all.count(code) != 0) walk[code] = all.at(code);
    return walk;
  }
  static std::map<uint8_t, uint32_t> Expected(SurfaceMode mode, uint32_t batch, uint32_t rewalked) {
    const uint32_t batches = (kSectors + batch - 1) / batch;
    switch (mode) {
      case SurfaceMode::Verify:
        return {{kVerify, batches + rewalked}};
      case SurfaceMode::Read:
        return {{kRead, batches + rewalked}};
      case SurfaceMode::Write:
        // Four writes and four reads a batch, and after the first pattern
        // a read of the sectors a wrap would have put it on, but for the
        // batch at sector 0.
        return {{kRead, 4 * batches + batches - 1 + rewalked}, {kWrite, 4 * batches}};
      case SurfaceMode::Nondestructive:
        // The data read, the tagged sectors written and read back, the data
        // written back and read back.
        return {{kRead, 3 * batches + rewalked}, {kWrite, 2 * batches}};
    }
    return {};
  }

  EmulatedClock clock_;
  uint32_t commandMicros_ = 0;
  std::map<std::pair<uint8_t, uint32_t>, uint32_t> stalls_;
  std::optional<CommandCountingBus> bus_;
};

std::string ModeName(SurfaceMode mode) {
  const char* names[] = {"Verify", "Read", "Write"};
  return names[static_cast<int>(mode)];
}

// Stalls of the host on a clean card (each command takes 400 us, a stall
// adds Extra times its batch's time, eight commands' in write mode, to the
// batch's first command; the write mode's batches after the first read
// once more): one
// stall, or several apart, cost no command, and the count of a clean test
// is that of a test without them; a stall in the first batch, before any
// pace, is not even slow; a batch under kSlowBatchFactor times the median
// is not slow; a run of slow batches is walked again from its second batch
// on, one read (or verify) a sector, never the write patterns again.
struct StallCase {
  const char* Name;
  std::vector<uint32_t> Stalled;  // batches of 64, from 0
  uint32_t Extra;
  uint64_t SlowBatches;
  uint32_t Rewalked;  // batches walked again
  // The slowest sector and its time, for verify and read, and for write:
  // the first of a batch recorded as it took (its share, one more for the
  // first ones), or the first walked again (one command's time, less in
  // write mode than a stalled batch's share of eight).
  uint64_t SlowestLba[2];
  uint32_t SlowestMicros[2];
};

const StallCase kStallCases[] = {
    {"NoStall", {}, 0, 0, 0, {0, 64}, {7, 57}},
    {"OneStall", {3}, 49, 1, 0, {192, 192}, {313, 2507}},
    {"TwoStallsApart", {2, 5}, 49, 2, 0, {128, 128}, {313, 2507}},
    {"StallInTheFirstBatch", {0}, 49, 0, 0, {0, 0}, {313, 2500}},
    {"ThreeTimesTheMedianIsNotSlow", {3, 4}, 2, 0, 0, {192, 192}, {19, 157}},
    {"FiveTimesTheMedianIsSlow", {3}, 4, 1, 0, {192, 192}, {32, 257}},
    {"TwoStallsInARow", {3, 4}, 49, 2, 1, {256, 192}, {400, 2507}},
    {"ThreeStallsInARow", {3, 4, 5}, 49, 3, 2, {256, 192}, {400, 2507}},
};

class SurfaceStallTest : public SurfaceCountedWalkTest,
                         public testing::WithParamInterface<std::tuple<StallCase, SurfaceMode>> {};

TEST_P(SurfaceStallTest, AStallCostsNoCommandAndARunOfSlowBatchesIsTimedBySector) {
  const auto& [c, mode] = GetParam();
  commandMicros_ = 400;
  const uint32_t perBatch = mode == SurfaceMode::Write ? 8 : 1;
  const uint8_t first = mode == SurfaceMode::Verify ? kVerify
                        : mode == SurfaceMode::Read ? kRead
                                                    : kWrite;
  for (uint32_t batch : c.Stalled)
    stalls_[{first, batch * (mode == SurfaceMode::Write ? 4 : 1) + 1}] =
        c.Extra * perBatch * commandMicros_;
  WalkCounted("", mode, 64);
  const SurfaceRecord& record = LastSurfaceRecord();
  EXPECT_EQ(WalkCommands(bus_->Commands), Expected(mode, 64, c.Rewalked * 64));
  EXPECT_EQ(record.SlowBatches, c.SlowBatches);
  EXPECT_EQ(record.Tested, kSectors);
  EXPECT_TRUE(record.Failing.empty());
  ASSERT_FALSE(record.Slowest.empty());
  const int write = mode == SurfaceMode::Write ? 1 : 0;
  EXPECT_EQ(record.Slowest[0].Lba, c.SlowestLba[write]);
  EXPECT_EQ(record.Slowest[0].Micros, c.SlowestMicros[write]);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, SurfaceStallTest,
    testing::Combine(testing::ValuesIn(kStallCases),
                     testing::Values(SurfaceMode::Verify, SurfaceMode::Read, SurfaceMode::Write)),
    [](const testing::TestParamInfo<std::tuple<StallCase, SurfaceMode>>& info) {
      return std::string(std::get<0>(info.param).Name) + "_" + ModeName(std::get<1>(info.param));
    });

// Slow sectors (80 ms for each access, on the emulated clock): walked one a
// command, each shows with its own time; inside a batch, one slow batch is
// recorded as it took (its sectors share its time) and not walked again,
// and of a run of slow batches the second on is walked again by reads, so
// its slow sectors show with their own time.
struct SlowCase {
  const char* Name;
  const char* Faults;
  uint32_t Batch;
  uint64_t SlowestLba[2];  // verify and read; write
  uint32_t SlowestMicros[2];
  uint64_t SlowBatches;
  uint32_t Rewalked;  // sectors walked again
};

const SlowCase kSlowCases[] = {
    {"OneACommand", "slow 80 320\n", 1, {320, 320}, {80000, 640000}, 0, 0},
    {"OneSlowBatch", "slow 80 320\n", 64, {320, 320}, {1250, 10000}, 1, 0},
    // 300-319 slow the batch 256-319; the next, 320-383, is walked again:
    // its slow sectors take 80 ms, one read each, which in write mode is
    // less than the first batch's share of eight accesses.
    {"ARunOfSlowBatches", "slow 80 300-340\n", 64, {320, 256}, {80000, 200000}, 2, 64},
    {"OneSlowWideBatch", "slow 80 300-340\n", 256, {256, 256}, {12813, 102500}, 1, 0},
};

class SurfaceSlowTest : public SurfaceCountedWalkTest,
                        public testing::WithParamInterface<std::tuple<SlowCase, SurfaceMode>> {};

TEST_P(SurfaceSlowTest, SlowSectorsAreTimedAloneOrTheirBatchIsReportedSlow) {
  const auto& [c, mode] = GetParam();
  WalkCounted(c.Faults, mode, c.Batch);
  const SurfaceRecord& record = LastSurfaceRecord();
  ASSERT_FALSE(record.Slowest.empty());
  const int write = mode == SurfaceMode::Write ? 1 : 0;
  EXPECT_EQ(record.Slowest[0].Lba, c.SlowestLba[write]);
  EXPECT_EQ(record.Slowest[0].Micros, c.SlowestMicros[write]);
  EXPECT_EQ(record.SlowBatches, c.SlowBatches);
  EXPECT_EQ(record.Batch, c.Batch);
  EXPECT_EQ(record.Tested, kSectors);
  EXPECT_EQ(WalkCommands(bus_->Commands), Expected(mode, c.Batch, c.Rewalked));
}

INSTANTIATE_TEST_SUITE_P(Slow, SurfaceSlowTest,
                         testing::Combine(testing::ValuesIn(kSlowCases),
                                          testing::Values(SurfaceMode::Verify, SurfaceMode::Read,
                                                          SurfaceMode::Write)),
                         [](const testing::TestParamInfo<std::tuple<SlowCase, SurfaceMode>>& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" +
                                  ModeName(std::get<1>(info.param));
                         });

// A master of 140/16/32 (71,680 sectors) with the 48-bit set: batches of
// more than 256 sectors go by the 48-bit commands, and still find exactly
// the one-sector walk's sectors. Faults sit on the first and last sector of
// batches of 300 (0-299, 300-599), 1024 (0-1023, 1024-2047) and 65,536
// (0-65535, then 65536 to the card's end). The walk runs on the emulated
// clock, so no stall of the machine can touch its count.
class SurfaceWideBatchTest : public SurfaceWalkTest,
                             public testing::WithParamInterface<std::tuple<SurfaceMode, uint32_t>> {
};

TEST_P(SurfaceWideBatchTest, The48BitBatchesFindWhatTheOneSectorWalkFinds) {
  const auto& [mode, batch] = GetParam();
  constexpr uint32_t kCard = 140 * 16 * 32;
  std::ofstream(Path("wide.img"), std::ios::binary) << std::string(kCard * 512, '\x5A');
  std::ofstream(Path("faults.txt"))
      << "idnf 0 299 300 1023 1024 65535 65536 71679\nunc 2000\nwritefail 3000\n"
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
  for (uint32_t lba : {0u, 299u, 300u, 1023u, 1024u}) expected.push_back({lba, kIdnf, kNo});
  // The write mode's patterns replace the unreadable sector's data.
  if (mode != SurfaceMode::Write) expected.push_back({2000, kUnc, kNo});
  if (mode == SurfaceMode::Write) {
    expected.push_back({3000, kAbrt, kNo});
    expected.push_back({4000, ResultMismatch, kNo});
  }
  for (uint32_t lba : {65535u, 65536u, 71679u}) expected.push_back({lba, kIdnf, kNo});

  // Every batch of more than 256 sectors went by the 48-bit commands,
  // smaller ones by the 28-bit commands, and only the failing batches were
  // walked again, one sector a command. A check costs one command, or in
  // write mode four writes and four reads and, after the first pattern, a
  // read of the sectors a wrap would have put it on (from place - 2^k, 2^k
  // the highest power of two not above place; as many as the check's, at
  // most 2^k), but ends at the first that fails: one write where a write
  // fails, one write and one read where the compare does.
  struct Commands {
    uint32_t Writes = 0, Checks = 0;  // Checks: verifies or reads
  };
  auto failsIn = [&](uint32_t at, uint32_t size, auto which) {
    return std::any_of(expected.begin(), expected.end(), [&](const Failure& f) {
      return f.Lba >= at && f.Lba < at + size && which(f.Result);
    });
  };
  Commands wide, narrow;
  auto check = [&](uint32_t at, uint32_t size, Commands& into) {
    if (mode != SurfaceMode::Write) {
      ++into.Checks;
    } else if (failsIn(at, size, [](uint16_t r) { return r != ResultMismatch; })) {
      ++into.Writes;
    } else if (failsIn(at, size, [](uint16_t r) { return r == ResultMismatch; })) {
      ++into.Writes;
      ++into.Checks;
    } else {
      into.Writes += 4;
      into.Checks += 4;
      if (at != 0) {
        const uint32_t step = uint32_t{1} << (31 - std::countl_zero(at));
        ++(std::min(size, step) > 256 ? wide : narrow).Checks;
      }
    }
  };
  for (uint32_t at = 0; at < kCard; at += batch) {
    const uint32_t size = std::min(batch, kCard - at);
    check(at, size, size > 256 ? wide : narrow);
    if (size > 1 && failsIn(at, size, [](uint16_t) { return true; }))
      for (uint32_t lba = at; lba < at + size; ++lba) check(lba, 1, narrow);
  }
  // Each failing sector is read again, to tell a flaky one: the checks of
  // flaky_sectors.h in all (the write mode's check is not repeated).
  if (mode != SurfaceMode::Write)
    narrow.Checks += static_cast<uint32_t>(expected.size()) * (kSurfaceRereads - 1);
  const uint8_t extended = mode == SurfaceMode::Verify ? 0x42 : 0x24;
  const uint8_t standard = mode == SurfaceMode::Verify ? 0x40 : 0x20;

  EmulatedClock clock;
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
  EXPECT_EQ(got, expected);
  EXPECT_EQ(LastSurfaceRecord().Tested, kCard);
  EXPECT_EQ(LastSurfaceRecord().Batch, batch);
  EXPECT_EQ(Interp.LoopCount, 0);
  EXPECT_EQ(Drive.LbaMode, 0) << "the addressing is given back";
  EXPECT_EQ(counting.Commands[extended], wide.Checks);
  EXPECT_EQ(counting.Commands[standard], narrow.Checks);
  EXPECT_EQ(counting.Commands[0x34], wide.Writes);
  EXPECT_EQ(counting.Commands[0x30], narrow.Writes);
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
