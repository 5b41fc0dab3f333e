// The surface walk's read and write modes behind the kernel's pass-through
// (the emulated libata): DMA where the kernel lets it through, PIO where it
// runs the drive without DMA, and the same failing sectors either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/pass_through_cdb.h"
#include "access/pass_through_port_bus.h"
#include "drive/control.h"
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/waits.h"
#include "emu/ata_device.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "platform/clock/clock.h"
#include "standard/ata_codes.h"
#include "support/emu_fixture.h"
#include "surface/card_copy.h"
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

// Twelve runs: two DMA settings, two modes and three batch sizes, where batch 1 is the plain walk
// sector by sector.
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

// The sizes stand for a batch that fits a 28-bit command, one exactly at the kernel's limit, and
// one above it.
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

// READ and WRITE MULTIPLE behind the kernel's pass-through go only where the
// kernel's block size and the drive's setting agree: a drive in multiple
// mode when the kernel probed it (as QEMU's ide-hd), one that is not (as
// ide-cf), and one whose setting the tool changed after the probe. With the
// kernel running the drive on PIO, the read and write modes and the backup
// and restore go in those blocks where they agree, else a sector a data
// request, and find the same sectors either way.
struct PassThroughBlockCase {
  const char* Name;
  uint8_t AtProbe;  // the drive's multiple setting when the kernel probed it
  uint8_t Later;    // SET MULTIPLE by the tool after the probe (0: none)
  uint8_t Block;    // the PIO block the walk takes
};

class SurfacePassThroughBlockTest
    : public testing::TestWithParam<std::tuple<PassThroughBlockCase, SurfaceMode>> {
 protected:
  void SetUp() override { SetSleepForTesting(NoSleep); }
  void TearDown() override {
    SetPortBus(nullptr);
    bus_.reset();
    SetSleepForTesting(nullptr);
  }
  LibataEndpoint* StartOnPio(const PassThroughBlockCase& c) {
    EmulatedDriveConfig drive;
    drive.ImagePath = folder_.File("card.img");
    drive.Cylinders = 20;
    drive.Heads = 4;
    drive.Sectors = 16;
    folder_.Write("faults.txt", "unc 17 600\nidnf 255-256\n");
    drive.FaultsPath = folder_.File("faults.txt");
    std::string error;
    std::unique_ptr<LibataEndpoint> owned = CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
    EXPECT_NE(owned, nullptr) << error;
    if (owned == nullptr) return nullptr;
    owned->RunWithoutDma();
    if (c.AtProbe != 0) {
      // SET MULTIPLE before the tool starts: the kernel takes the block
      // size from the IDENTIFY it reads after it.
      AtaTaskRegisters set{};
      set.Count = c.AtProbe;
      set.Device = 0xA0;
      set.Command = kSetMultiple;
      PassThroughRequest request;
      request.Cdb = BuildAtaCdb(set, AtaProtocol::NonData);
      request.TimeoutMs = 1000;
      owned->Send(request);
    }
    EXPECT_EQ(owned->KernelMultiple(), c.AtProbe);
    LibataEndpoint* endpoint = owned.get();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(owned));
    bus_->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
    UsePassThroughBus(bus_.get());
    if (c.Later != 0) {
      EXPECT_EQ(SetMultipleMode(c.Later), ResultOk);
    }
    return endpoint;
  }
  TempFolder folder_;
  std::unique_ptr<PassThroughPortBus> bus_;
};

TEST_P(SurfacePassThroughBlockTest, BlocksOnlyWhereTheKernelsBlockSizeAgrees) {
  const auto& [c, mode] = GetParam();
  LibataEndpoint* endpoint = StartOnPio(c);
  ASSERT_NE(endpoint, nullptr);
  StartSurfaceTest();
  ASSERT_EQ(IdentifySurface(Drive.IdentifyTable[0], 0, false), SurfaceSetup::Ready);
  SetSurfaceGeometry(0);
  SurfaceWalkSettings settings;
  settings.Mode = mode;
  settings.Batch = 64;
  settings.Transfer = ChooseSurfaceTransfer(mode);
  ASSERT_EQ(settings.Transfer, SurfaceTransfer::Pio);
  EXPECT_EQ(SurfacePioBlock(settings.Transfer, Drive.IdentifyTable[0]), c.Block);
  const size_t before = endpoint->Log().size();
  WalkSurface(SurfaceWalkHooks{}, settings);
  FinishSurfaceRecord("");
  const std::string log = endpoint->Log().substr(before);
  std::vector<std::pair<uint32_t, uint16_t>> failing;
  for (const FailingSector& f : LastSurfaceRecord().Failing) failing.emplace_back(f.Lba, f.Result);
  const std::vector<std::pair<uint32_t, uint16_t>> expected =
      mode == SurfaceMode::Read
          ? std::vector<std::pair<uint32_t, uint16_t>>{{17, 0x40},
                                                       {255, 0x10},
                                                       {256, 0x10},
                                                       {600, 0x40}}
          : std::vector<std::pair<uint32_t, uint16_t>>{{255, 0x10}, {256, 0x10}};
  EXPECT_EQ(failing, expected);
  EXPECT_EQ(LastSurfaceRecord().Tested, 1280u);
  // Every data command of the walk in blocks, or none.
  const bool blocks = c.Block != 0;
  EXPECT_EQ(log.find("C4h ") != std::string::npos, blocks) << log;
  EXPECT_EQ(log.find("20h ") != std::string::npos, !blocks) << log;
  if (mode == SurfaceMode::Write) {
    EXPECT_EQ(log.find("C5h ") != std::string::npos, blocks) << log;
    EXPECT_EQ(log.find("30h ") != std::string::npos, !blocks) << log;
  }
}

const PassThroughBlockCase kPassThroughBlockCases[] = {
    {"InMultipleModeAtTheProbe", 16, 0, 16},
    {"NoMultipleMode", 0, 0, 0},
    {"SetAfterTheProbe", 0, 8, 0},
    {"ChangedAfterTheProbe", 16, 8, 0},
};

INSTANTIATE_TEST_SUITE_P(
    Blocks, SurfacePassThroughBlockTest,
    testing::Combine(testing::ValuesIn(kPassThroughBlockCases),
                     testing::Values(SurfaceMode::Read, SurfaceMode::Write)),
    [](const testing::TestParamInfo<std::tuple<PassThroughBlockCase, SurfaceMode>>& info) {
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) == SurfaceMode::Read ? "_Read" : "_Write");
    });

// The backup (with the read mode's case) and the restore (with the write
// mode's) go in the same blocks, and copy every sector they can.
TEST_P(SurfacePassThroughBlockTest, BackupAndRestoreGoInTheSameBlocks) {
  const auto& [c, mode] = GetParam();
  const bool restore = mode == SurfaceMode::Write;
  std::string sectors;
  for (int lba = 0; lba < 1280; ++lba) sectors += std::string(512, static_cast<char>(lba * 7 + 1));
  if (restore) folder_.Write("card.img", std::string(1280 * 512, '\0'));
  folder_.Write(restore ? "backup.bin" : "card.img", sectors);
  LibataEndpoint* endpoint = StartOnPio(c);
  ASSERT_NE(endpoint, nullptr);
  const size_t before = endpoint->Log().size();
  CardCopySettings copy;
  copy.Restore = restore;
  copy.File = folder_.File("backup.bin");
  copy.Quiet = true;
  // Sectors 255 and 256 fail both ways, 17 and 600 only reads.
  EXPECT_EQ(RunCardCopy(copy), kExitSurfaceDefective);
  const std::string log = endpoint->Log().substr(before);
  const bool blocks = c.Block != 0;
  EXPECT_EQ(log.find(restore ? "C5h " : "C4h ") != std::string::npos, blocks) << log;
  EXPECT_EQ(log.find(restore ? "30h " : "20h ") != std::string::npos, !blocks) << log;
  endpoint->Device().Flush();
  const std::string copied = folder_.Read(restore ? "card.img" : "backup.bin");
  ASSERT_EQ(copied.size(), sectors.size());
  for (int lba : {0, 16, 18, 254, 257, 599, 601, 1279})
    EXPECT_EQ(copied.compare(lba * 512, 512, sectors, lba * 512, 512), 0) << lba;
}

// A whole-card copy by DMA goes in the largest requests the kernel takes
// (here 1024 sectors, by READ and WRITE DMA EXT on a drive with the 48-bit
// set), not in the interpreter's 32 KB buffer: a backup and a restore of
// 51,200 sectors are 50 commands each way.
TEST(SurfaceCopyDmaTest, BackupAndRestoreGoInTheKernelsLargestRequests) {
  SetSleepForTesting(NoSleep);
  TempFolder folder;
  std::string sectors;
  for (int lba = 0; lba < 51200; ++lba) sectors += std::string(512, static_cast<char>(lba * 3 + 1));
  folder.Write("wide.img", sectors);
  EmulatedDriveConfig drive;
  drive.ImagePath = folder.File("wide.img");
  drive.Cylinders = 100;
  drive.Heads = 16;
  drive.Sectors = 32;
  drive.Lba48 = 1;
  std::string error;
  std::unique_ptr<LibataEndpoint> owned = CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
  ASSERT_NE(owned, nullptr) << error;
  LibataEndpoint* endpoint = owned.get();
  ASSERT_EQ(endpoint->MostTransferBytes(), 1024u * 512);
  auto bus = std::make_unique<PassThroughPortBus>(std::move(owned));
  bus->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
  UsePassThroughBus(bus.get());
  auto count = [](const std::string& log, const std::string& code) {
    size_t n = 0;
    for (size_t at = log.find(code); at != std::string::npos; at = log.find(code, at + 1)) ++n;
    return n;
  };
  CardCopySettings copy;
  copy.File = folder.File("backup.bin");
  copy.Quiet = true;
  size_t before = endpoint->Log().size();
  EXPECT_EQ(RunCardCopy(copy), kExitNormal);
  EXPECT_EQ(count(endpoint->Log().substr(before), "25h "), 50u) << endpoint->Log().substr(before);
  EXPECT_EQ(folder.Read("backup.bin"), sectors);
  copy.Restore = true;
  before = endpoint->Log().size();
  EXPECT_EQ(RunCardCopy(copy), kExitNormal);
  EXPECT_EQ(count(endpoint->Log().substr(before), "35h "), 50u) << endpoint->Log().substr(before);
  SetPortBus(nullptr);
  bus.reset();
  SetSleepForTesting(nullptr);
}

}  // namespace
