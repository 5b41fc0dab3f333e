// The surface walk's read and write modes behind the kernel's pass-through
// (the emulated libata): DMA where the kernel lets it through, PIO where it
// runs the drive without DMA, and the same failing sectors either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/pass_through_port_bus.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/tool_state.h"
#include "emu/libata_endpoint.h"
#include "platform/clock/clock.h"
#include "support/emu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_walk.h"

namespace {

using emutest::TempFolder;

void NoSleep(uint32_t) {}

class SurfaceDmaTest : public testing::TestWithParam<std::tuple<bool, SurfaceMode, uint16_t>> {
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
    bus_->SetTimeoutSource([] { return int64_t{Tool.TimeoutCount}; });
    ResetToolState();
    Tool.Access = DriveAccess::Ports;
    Tool.ControlRegister = 0x206;
    SetPortBus(bus_.get());
    SetSocketServicesDriver(nullptr);
  }
  TempFolder folder_;
  std::unique_ptr<PassThroughPortBus> bus_;
};

TEST_P(SurfaceDmaTest, FindsTheSameSectorsByDmaAndByPio) {
  const auto& [dma, mode, batch] = GetParam();
  Start(dma, "unc 17 600\nidnf 255-256\nlostwrite 1000\n");
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Tool.IdentifyTable[0]), SurfaceSetup::Ready);
  SetSurfaceGeometry();
  SurfaceWalkSettings settings;
  settings.Mode = mode;
  settings.Batch = batch;
  settings.Transfer = ChooseSurfaceTransfer(mode);
  EXPECT_EQ(settings.Transfer, dma ? SurfaceTransfer::Dma : SurfaceTransfer::Pio);
  EXPECT_EQ(Tool.Cylinder * 100 + Tool.Head * 10 + Tool.Sector, 1) << "the try left the address";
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

}  // namespace
