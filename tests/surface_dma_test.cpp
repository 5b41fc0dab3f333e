// The surface walk's read and write modes behind the kernel's pass-through
// (the emulated libata): DMA where the kernel lets it through, PIO where it
// runs the drive without DMA, and the same failing sectors either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/pass_through_port_bus.h"
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "platform/clock/clock.h"
#include "support/emu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_walk.h"

namespace {

using emutest::TempFolder;

void NoSleep(uint32_t) {}

class SurfaceDmaTest : public testing::TestWithParam<std::tuple<bool, SurfaceMode, uint32_t>> {
 protected:
  void SetUp() override { SetSleepForTesting(NoSleep); }
  void TearDown() override {
    SetPortBus(nullptr);
    bus_.reset();
    SetSleepForTesting(nullptr);
  }
  // A 20/4/16 drive (1280 sectors) behind the emulated libata.
  void Start(bool dma, const std::string& faults) {
    EmulatedDriveConfig drive;
    drive.ImagePath = folder_.File("card.img");
    drive.Cylinders = 20;
    drive.Heads = 4;
    drive.Sectors = 16;
    folder_.Write("faults.txt", faults);
    drive.FaultsPath = folder_.File("faults.txt");
    std::string error;
    std::unique_ptr<LibataEndpoint> endpoint =
        CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
    ASSERT_NE(endpoint, nullptr) << error;
    if (!dma) endpoint->RunWithoutDma();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
    bus_->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
    UsePassThroughBus(bus_.get());
  }
  TempFolder folder_;
  std::unique_ptr<PassThroughPortBus> bus_;
};

TEST_P(SurfaceDmaTest, FindsTheSameSectorsByDmaAndByPio) {
  const auto& [dma, mode, batch] = GetParam();
  Start(dma, "unc 17 600\nidnf 255-256\nlostwrite 1000\n");
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0]), SurfaceSetup::Ready);
  SetSurfaceGeometry();
  SurfaceWalkSettings settings;
  settings.Mode = mode;
  settings.Batch = batch;
  settings.Transfer = ChooseSurfaceTransfer(mode);
  EXPECT_EQ(settings.Transfer, dma ? SurfaceTransfer::Dma : SurfaceTransfer::Pio);
  EXPECT_EQ(Drive.Cylinder * 100 + Drive.Head * 10 + Drive.Sector, 1) << "the try left the address";
  WalkSurface(SurfaceWalkHooks{}, settings);
  FinishSurfaceRecord("");
  const SurfaceRecord& record = LastSurfaceRecord();
  EXPECT_EQ(record.Transfer, settings.Transfer);
  EXPECT_EQ(record.Tested, 1280u);
  std::vector<std::pair<uint32_t, uint16_t>> failing;
  for (const FailingSector& f : record.Failing) failing.emplace_back(f.Lba, f.Result);
  const std::vector<std::pair<uint32_t, uint16_t>> expected =
      mode == SurfaceMode::Read ? std::vector<std::pair<uint32_t, uint16_t>>{{17, 0x40},
                                                                             {255, 0x10},
                                                                             {256, 0x10},
                                                                             {600, 0x40}}
                                : std::vector<std::pair<uint32_t, uint16_t>>{
                                      {255, 0x10}, {256, 0x10}, {1000, ResultMismatch}};
  EXPECT_EQ(failing, expected);
}

INSTANTIATE_TEST_SUITE_P(Transfers, SurfaceDmaTest,
                         testing::Combine(testing::Bool(),
                                          testing::Values(SurfaceMode::Read, SurfaceMode::Write),
                                          testing::Values(1, 64, 256)));

// A drive with the 48-bit set behind the emulated libata, whose kernel
// takes 1024 sectors in one request and fails a larger one whole: the read
// and write modes walk batches of at most 1024 sectors by the 48-bit
// commands, verify (no data) takes 65,536, and the sectors found are those
// of the one-sector walk.
class SurfaceKernelLimitTest : public SurfaceDmaTest {};

TEST_P(SurfaceKernelLimitTest, WideBatchesStayWithinTheKernelsRequest) {
  const auto& [dma, mode, batch] = GetParam();
  EmulatedDriveConfig drive;
  drive.ImagePath = folder_.File("wide.img");
  drive.Cylinders = 100;
  drive.Heads = 16;
  drive.Sectors = 32;
  drive.Lba48 = 1;
  folder_.Write("faults.txt", "idnf 300 1279 1280 2303 51199\nunc 5000\n");
  drive.FaultsPath = folder_.File("faults.txt");
  std::string error;
  std::unique_ptr<LibataEndpoint> owned = CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
  ASSERT_NE(owned, nullptr) << error;
  if (!dma) owned->RunWithoutDma();
  LibataEndpoint* endpoint = owned.get();
  EXPECT_EQ(endpoint->MostTransferBytes(), 1024u * 512);
  bus_ = std::make_unique<PassThroughPortBus>(std::move(owned));
  std::vector<std::string> notices;
  bus_->SetNotice([&notices](const std::string& line) { notices.push_back(line); });
  bus_->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
  UsePassThroughBus(bus_.get());

  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0, false), SurfaceSetup::Ready);
  ASSERT_EQ(Drive.TotalSectors, 51200u);
  SetSurfaceGeometry(0);
  const char* why = "";
  EXPECT_EQ(SurfaceBatchLimit(mode, why), 1024u);
  EXPECT_STREQ(why, "the kernel moves no more in one command");
  EXPECT_EQ(SurfaceBatchLimit(SurfaceMode::Verify, why), 65536u);
  SurfaceWalkSettings settings;
  settings.Mode = mode;
  settings.Batch = batch;
  settings.Transfer = ChooseSurfaceTransfer(mode);
  WalkSurface(SurfaceWalkHooks{}, settings);
  FinishSurfaceRecord("");
  const SurfaceRecord& record = LastSurfaceRecord();
  EXPECT_EQ(record.Batch, std::min<uint32_t>(batch, 1024));
  EXPECT_EQ(record.Tested, 51200u);
  std::vector<std::pair<uint32_t, uint16_t>> failing;
  for (const FailingSector& f : record.Failing) failing.emplace_back(f.Lba, f.Result);
  std::vector<std::pair<uint32_t, uint16_t>> expected = {
      {300, 0x10}, {1279, 0x10}, {1280, 0x10}, {2303, 0x10}, {51199, 0x10}};
  if (mode == SurfaceMode::Read) expected.insert(expected.begin() + 4, {5000, 0x40});
  EXPECT_EQ(failing, expected);
  // (Without DMA, the try of READ DMA before the walk is refused.)
  for (const std::string& line : notices)
    EXPECT_EQ(line.find("failed"), std::string::npos) << "a request the kernel failed: " << line;
  // The wide batches went by the 48-bit commands of the transfer chosen.
  const char* wide = mode == SurfaceMode::Read ? (dma ? "25h " : "24h ") : (dma ? "35h " : "34h ");
  EXPECT_EQ(endpoint->Log().find(wide) != std::string::npos, batch > 256) << endpoint->Log();
}

INSTANTIATE_TEST_SUITE_P(Transfers, SurfaceKernelLimitTest,
                         testing::Combine(testing::Bool(),
                                          testing::Values(SurfaceMode::Read, SurfaceMode::Write),
                                          testing::Values(256, 1024, 4096)));

// The surface test's trial of DMA behind a kernel that runs the drive
// without it: the refusal is the answer (the test goes by PIO and its first
// line says so), not a line of its own, which -q could not keep quiet; a
// DMA command asked for after it (rdma) is still refused aloud.
TEST(SurfaceDmaTrialTest, RefusedTrialIsNoLineButAnAskedForDmaIs) {
  SetSleepForTesting(NoSleep);
  TempFolder folder;
  EmulatedDriveConfig drive;
  drive.ImagePath = folder.File("card.img");
  drive.Cylinders = 20;
  drive.Heads = 4;
  drive.Sectors = 16;
  std::string error;
  std::unique_ptr<LibataEndpoint> endpoint = CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
  ASSERT_NE(endpoint, nullptr) << error;
  endpoint->RunWithoutDma();
  auto bus = std::make_unique<PassThroughPortBus>(std::move(endpoint));
  std::vector<std::string> notices;
  bus->SetNotice([&notices](const std::string& line) { notices.push_back(line); });
  bus->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
  UsePassThroughBus(bus.get());
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0]), SurfaceSetup::Ready);
  SetSurfaceGeometry();
  notices.clear();  // the start's own (the kernel's reset)
  EXPECT_EQ(ChooseSurfaceTransfer(SurfaceMode::Read), SurfaceTransfer::Pio);
  EXPECT_TRUE(notices.empty()) << notices.front();

  std::vector<uint8_t> area(512);
  EXPECT_EQ(ReadDma(Drive.DriveNumber, area, 1) & 0xFF, 0x04);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("The kernel refused READ DMA"), std::string::npos) << notices[0];
  SetPortBus(nullptr);
  bus.reset();
  SetSleepForTesting(nullptr);
}

}  // namespace
