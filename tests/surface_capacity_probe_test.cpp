// The capacity probe against the emulated card in every fake mode, with and
// without a write cache that hides a wrap (flushed by FLUSH CACHE, or only
// pushed out by other writes): the verdict names the exact edge, and every
// sector of the card holds its old data afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "support/emu_fixture.h"
#include "surface/capacity_probe.h"

namespace emutest {
namespace {

constexpr uint64_t kSectors = 16 * 16 * 32;  // 8192

class CapacityProbeTest : public EmulatedDriveTest {
 protected:
  // A card of random data with the fault rows given.
  void StartCard(const std::string& faults) {
    image_ = folder_.File("card.img");
    std::vector<uint8_t> data(kSectors * 512);
    std::mt19937 random(7);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    before_ = data;
    folder_.Write("f.txt", faults);
    EmulationConfig config;
    EmulatedDriveConfig master = EmulatedDrive("master", image_, 16, 16, 32);
    master.FaultsPath = folder_.File("f.txt");
    config.Drives = {master};
    Start(config, 0);
    Drive.DriveNumber = 0;
  }
  std::string Journals() { return folder_.File("journals"); }
  std::vector<uint8_t> before_;
};

struct ProbeCase {
  const char* Faults;
  CapacityVerdict Verdict;
  uint64_t Edge, WrapTo;
  bool Flushed;
};

class CapacityProbeVerdictTest : public CapacityProbeTest,
                                 public testing::WithParamInterface<ProbeCase> {};

TEST_P(CapacityProbeVerdictTest, NamesTheEdgeAndGivesEverySectorBack) {
  const ProbeCase& c = GetParam();
  StartCard(c.Faults);
  CapacityProbeSettings settings;
  settings.JournalFolder = Journals();
  settings.Quiet = true;
  CapacityProbeResult result;
  const int code = RunCapacityProbe(settings, &result);
  EXPECT_EQ(code, CapacityVerdictExitCode(c.Verdict));
  EXPECT_EQ(result.Verdict, c.Verdict) << CapacityVerdictLine(result);
  EXPECT_EQ(result.Edge, c.Edge) << CapacityVerdictLine(result);
  EXPECT_EQ(result.WrapTo, c.WrapTo);
  EXPECT_EQ(result.CacheFlushed, c.Flushed);
  EXPECT_EQ(result.Announced, kSectors);
  Detach();  // a card put away in order writes its cache out
  EXPECT_TRUE(::ImageBytes(image_, 0, before_.size()) == before_) << "the card's data changed";
  EXPECT_TRUE(std::filesystem::is_empty(Journals()));
}

INSTANTIATE_TEST_SUITE_P(
    FakeModes, CapacityProbeVerdictTest,
    testing::Values(
        ProbeCase{"", CapacityVerdict::Genuine, kSectors, 0, false},
        ProbeCase{"fake wrap 2048\n", CapacityVerdict::Wraps, 2048, 0, false},
        ProbeCase{"fake wrap 4096 1024\n", CapacityVerdict::Wraps, 4096, 1024, false},
        ProbeCase{"fake drop 2048\n", CapacityVerdict::Drops, 2048, 0, false},
        ProbeCase{"fake drop 5000\n", CapacityVerdict::Drops, 5000, 0, false},
        ProbeCase{"fake error 3333\n", CapacityVerdict::Fails, 3333, 0, false},
        ProbeCase{"cache 64\n", CapacityVerdict::Genuine, kSectors, 0, true},
        ProbeCase{"fake wrap 4096\ncache 64\n", CapacityVerdict::Wraps, 4096, 0, true},
        ProbeCase{"fake wrap 4096\ncache 512 noflush\n", CapacityVerdict::Wraps, 4096, 0, false},
        ProbeCase{"fake drop 3500\ncache 100 noflush\n", CapacityVerdict::Drops, 3500, 0, false}));

// The emulated cache hides a wrap until FLUSH CACHE or newer writes push
// the sector out; noflush refuses FLUSH CACHE.
TEST_F(CapacityProbeTest, TheCacheHidesAWrapUntilItIsEmptied) {
  StartCard("fake wrap 4096\ncache 8 noflush\n");
  Drive.LbaMode = 1;
  std::vector<uint8_t> sector(512, 0xA5), read(512);
  Drive.Lba = 4096;
  ASSERT_EQ(WriteSectors(0, sector, 1), 0);
  Drive.Lba = 0;
  ASSERT_EQ(ReadSectors(0, read, 1), 0);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), before_.begin())) << "the cache let it through";
  std::vector<uint8_t> eight(8 * 512, 0x11);
  Drive.Lba = 100;
  ASSERT_EQ(WriteSectors(0, eight, 8), 0);
  Drive.Lba = 0;
  ASSERT_EQ(ReadSectors(0, read, 1), 0);
  EXPECT_EQ(read, sector) << "pushed out, sector 4096 lands on sector 0";
}

}  // namespace
}  // namespace emutest
