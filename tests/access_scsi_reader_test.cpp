// The SCSI block device against the emulated endpoint's reader personalities,
// alone and under the block-command bus, and the surface walk over it: the
// identity a reader tells, the command blocks it gets, exactly the failing
// sectors whatever the sense says, a reader that hangs (and how long the
// kernel took), a change of card, and the devices the pass-through hands over.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "access/block_command_port_bus.h"
#include "access/pass_through_port_bus.h"
#include "access/pass_through_setup.h"
#include "access/scsi_block_device.h"
#include "core/pass_through_access.h"
#include "core/scsi_reader_access.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "emu/ata_device.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "platform/clock/clock.h"
#include "standard/ata_codes.h"
#include "standard/scsi_codes.h"
#include "support/emu_fixture.h"
#include "support/test_console.h"
#include "support/tool_globals.h"
#include "surface/card_copy.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"

namespace {

using emutest::TempFolder;

void NoSleep(uint32_t) {}

class ScsiReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSleepForTesting(NoSleep); }
  void TearDown() override {
    DisconnectScsiReaders();
    DisconnectPassThrough();
    SetPortBus(nullptr);
    SetSleepForTesting(nullptr);
  }
  // A 1280-sector card (20/4/16) behind an emulated endpoint.
  std::unique_ptr<LibataEndpoint> Endpoint(EmulatedHost host, const std::string& faults = "",
                                           const std::string& image = "card.img") {
    EmulatedDriveConfig drive;
    drive.ImagePath = folder_.File(image);
    drive.Cylinders = 20;
    drive.Heads = 4;
    drive.Sectors = 16;
    drive.Serial = image;
    if (!faults.empty()) {
      folder_.Write(image + ".faults", faults);
      drive.FaultsPath = folder_.File(image + ".faults");
    }
    std::string error;
    std::unique_ptr<LibataEndpoint> endpoint = CreateLibataEndpoint(drive, host, error);
    EXPECT_NE(endpoint, nullptr) << error;
    return endpoint;
  }
  // The way start-up takes for --device: the pass-through first, which
  // hands a device that takes no ATA command to the SCSI way.
  bool Connect(std::unique_ptr<LibataEndpoint> endpoint, std::string& error) {
    endpoint_ = endpoint.get();
    std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
    endpoints.push_back(std::move(endpoint));
    if (ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdb"}, error)) return true;
    if (!error.empty()) return false;
    if (!ConnectScsiReaders(TakeHandedOverEndpoints(), {"/dev/sdb"}, WhyAtaNotUsed(), error))
      return false;
    ResetToolState();
    UsePortAccess();
    ApplyScsiReaderSettings();
    return true;
  }
  std::vector<uint32_t> WalkFailing(SurfaceMode mode, uint32_t batch) {
    StartSurfaceTest();
    EXPECT_EQ(IdentifySurface(Drive.IdentifyTable[0]), SurfaceSetup::Ready);
    SetSurfaceGeometry();
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    settings.Transfer = ChooseSurfaceTransfer(mode);
    WalkSurface(SurfaceWalkHooks{}, settings);
    FinishSurfaceRecord("");
    std::vector<uint32_t> failing;
    for (const FailingSector& f : LastSurfaceRecord().Failing) failing.push_back(f.Lba);
    return failing;
  }
  TempFolder folder_;
  TestConsole console_;
  LibataEndpoint* endpoint_ = nullptr;
};

TEST_F(ScsiReaderTest, EachDeviceThatTakesNoAtaCommandIsHandedOverWithItsReason) {
  struct Case {
    EmulatedHost Host;
    const char* Why;
    const char* MenuLine;
  } cases[] = {
      {EmulatedHost::UsbReader, "it answers ATA PASS-THROUGH as an invalid opcode",
       " SCSI reader, Drive 0, /dev/sdb VATA EMULATED READER 1.00 (no ATA: invalid opcode)"},
      {EmulatedHost::KernelBlockedReader,
       "the kernel marks this reader as unable to take ATA commands",
       " SCSI reader, Drive 0, /dev/sdb VATA EMULATED READER 1.00 (no ATA: blocked by the "
       "kernel)"},
      {EmulatedHost::NoRegistersBridge,
       "it returns no ATA registers, so no ATA command's outcome could be told",
       " SCSI reader, Drive 0, /dev/sdb ATA EMULATED DISK EMU1 (no ATA: no registers)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    std::string error;
    ASSERT_TRUE(Connect(Endpoint(c.Host), error)) << error;
    EXPECT_FALSE(PassThroughConnected());
    const DriveReach reach = DescribeDriveReach();
    EXPECT_STREQ(reach.Way, "SCSI");
    EXPECT_EQ(reach.MenuLine, c.MenuLine);
    bool named = false;
    for (const auto& [label, value] : reach.Where)
      named = named || value == std::string("SCSI block commands: ") + c.Why;
    EXPECT_TRUE(named) << "vars names the way and why";
    // IDENTIFY comes from the reader: its capacity, its name.
    uint8_t* identify = Drive.IdentifyTable[0];
    ASSERT_EQ(IdentifySurface(identify), SurfaceSetup::Ready);
    EXPECT_EQ(IdentifyLbaSectors(identify), 1280u);
    console_.ClearOutput();
    ShowDriveInformation(identify);
    EXPECT_NE(console_.Text().find("IDENTITY          : from the reader ("), std::string::npos)
        << console_.Text();
    DisconnectScsiReaders();
  }
}

TEST_F(ScsiReaderTest, ADriveThatPassesAtaStaysOnThePassThrough) {
  std::string error;
  ASSERT_TRUE(Connect(Endpoint(EmulatedHost::Piix), error)) << error;
  EXPECT_TRUE(PassThroughConnected());
  EXPECT_FALSE(ScsiReadersConnected());
}

// A bridge that passes ATA PASS-THROUGH (12) only: the drive stays on the
// pass-through, every command goes as (12), a 48-bit one is not sent.
TEST_F(ScsiReaderTest, ABridgeOfTwelveByteCommandsOnlyCarriesEveryCommandSo) {
  std::string error;
  ASSERT_TRUE(Connect(Endpoint(EmulatedHost::Only12Bridge), error)) << error;
  ASSERT_TRUE(PassThroughConnected());
  ResetToolState();
  ApplyPassThroughSettings();
  EXPECT_EQ(DescribeDriveReach().MenuLine,
            " ATA Pass-Through (12), Drive 0, /dev/sdb (VATA EMULATED FLASH ATA CARD)");
  const int before = endpoint_->CommandsSent();
  uint8_t sector[512];
  Drive.Sector = 1;
  EXPECT_EQ(ReadSectors(0, sector, 1), ResultOk);
  EXPECT_EQ(endpoint_->CommandsSent(), before + 1);
  PortBus* bus = CurrentPortBus();
  bus->OutByte(0x1F2, 1);
  bus->OutByte(0x1F6, 0xE0);
  bus->OutByte(0x1F7, kReadSectorsExt);
  EXPECT_EQ(bus->InByte(0x1F7) & StatusERR, StatusERR);
  EXPECT_EQ(endpoint_->CommandsSent(), before + 1) << "no 48-bit command was sent";
  EXPECT_NE(console_.Text().find("READ SECTORS EXT (24h) not sent: the bridge passes ATA "
                                 "PASS-THROUGH (12) only"),
            std::string::npos)
      << console_.Text();
}

TEST_F(ScsiReaderTest, TheReaderTellsItsIdentityByInquiryAndReadCapacity) {
  auto endpoint = Endpoint(EmulatedHost::UsbReader);
  LibataEndpoint* raw = endpoint.get();
  ScsiBlockDevice device(std::move(endpoint));
  BlockIdentity identity;
  ASSERT_EQ(device.Identify(identity).Outcome, BlockOutcome::Done);
  EXPECT_EQ(identity.Vendor, "VATA");
  EXPECT_EQ(identity.Product, "EMULATED READER");
  EXPECT_EQ(identity.Revision, "1.00");
  EXPECT_EQ(identity.Serial, "RDR00000001");
  EXPECT_EQ(identity.Sectors, 1280u);
  EXPECT_EQ(raw->ScsiLog(), "INQUIRY INQUIRY READ CAPACITY(10) ");
  EXPECT_EQ(raw->CommandsSent(), 0) << "no ATA command reached the card";
  EXPECT_EQ(device.MostSectors(), 256u);
}

// Whatever the reader says of a failing sector (nothing, as QEMU's readers,
// or a wrong LBA, as scsi_debug), the walk names exactly the failing ones.
TEST_F(ScsiReaderTest, TheWalkFindsExactlyTheFailingSectors) {
  for (const bool wrongSense : {false, true}) {
    for (const uint32_t batch : {1u, 64u, 256u}) {
      SCOPED_TRACE(std::to_string(batch) + (wrongSense ? " wrong sense" : " no sense"));
      std::string error;
      auto endpoint = Endpoint(EmulatedHost::UsbReader, "unc 17 600 601\n");
      if (wrongSense) endpoint->NameWrongSectorInSense();
      ASSERT_TRUE(Connect(std::move(endpoint), error)) << error;
      for (const SurfaceMode mode : {SurfaceMode::Read, SurfaceMode::Verify})
        EXPECT_EQ(WalkFailing(mode, batch), (std::vector<uint32_t>{17, 600, 601}));
      DisconnectScsiReaders();
    }
  }
}

// A command that gets no answer is no defective sector: the sector is
// checked again and passes; one whose commands get none twice ends the walk
// with an end of its own, the sector neither counted nor listed.
TEST_F(ScsiReaderTest, ALostCommandIsNoDefectiveSector) {
  struct Case {
    uint32_t Batch;
    int Hangs;  // commands over sector 300 that get no answer
    SurfaceEnd End;
    uint64_t Tested;
  } cases[] = {
      {1, 1, SurfaceEnd::Finished, 1280},
      {64, 2, SurfaceEnd::Finished, 1280},  // the batch's command, then the sector's
      {1, 2, SurfaceEnd::NoAnswer, 300},
      {64, 3, SurfaceEnd::NoAnswer, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Batch) + " a command, " + std::to_string(c.Hangs) + " hangs");
    std::string error;
    auto endpoint = Endpoint(EmulatedHost::UsbReader, "unc 17\n");
    endpoint->HangAt(300, c.Hangs);
    ASSERT_TRUE(Connect(std::move(endpoint), error)) << error;
    console_.ClearOutput();
    EXPECT_EQ(WalkFailing(SurfaceMode::Read, c.Batch), std::vector<uint32_t>{17});
    EXPECT_EQ(LastSurfaceRecord().End, c.End);
    EXPECT_EQ(LastSurfaceRecord().Tested, c.Tested);
    EXPECT_EQ(Surface.DefectiveCount, 1u);
    EXPECT_NE(console_.Text().find("at sector 300 got no answer"), std::string::npos)
        << console_.Text();
    DisconnectScsiReaders();
  }
}

// A backup over a reader whose command at sector 300 gets no answer: the
// sector is read once more and the copy goes on, with nothing unreadable;
// when that one gets none either, the backup stops there (23) and leaves no
// file, since nothing is known of the medium. A sector that fails is still
// unreadable and written as zeros.
TEST_F(ScsiReaderTest, ABackupTakesALostCommandForNoUnreadableSector) {
  struct Case {
    int Hangs;  // commands over sector 300 that get no answer
    int Code;
    bool FileLeft;
    const char* Line;
  } cases[] = {
      {2, 22, true, "Unreadable sectors: 1 (written as zeros)"},  // the batch's, then the sector's
      {3, 23, false,
       "backup stopped: the drive gave no answer at LBA 300, twice, after 256 sectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Hangs) + " hangs");
    std::string error;
    std::string card(1280 * 512, '\0');
    for (size_t i = 0; i < card.size(); ++i) card[i] = static_cast<char>(i / 512 + i % 7 + 1);
    folder_.Write("card.img", card);
    auto endpoint = Endpoint(EmulatedHost::UsbReader, "unc 17\n");
    endpoint->HangAt(300, c.Hangs);
    ASSERT_TRUE(Connect(std::move(endpoint), error)) << error;
    CardCopySettings settings;
    settings.File = folder_.File("backup.bin");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunCardCopy(settings);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.Code) << out << err;
    EXPECT_NE((out + err).find(c.Line), std::string::npos) << out << err;
    EXPECT_EQ(out.find("LBA 300"), std::string::npos) << out;
    const std::string file = folder_.Read("backup.bin");
    EXPECT_EQ(!file.empty(), c.FileLeft);
    if (c.FileLeft) {
      ASSERT_EQ(file.size(), 1280u * 512);
      EXPECT_TRUE(file.substr(17 * 512, 512) == std::string(512, '\0')) << "sector 17: zeros";
      EXPECT_TRUE(file.substr(0, 17 * 512) == card.substr(0, 17 * 512)) << "sectors 0-16";
      EXPECT_TRUE(file.substr(18 * 512) == card.substr(18 * 512)) << "sectors 18-1279";
    }
    std::remove(folder_.File("backup.bin").c_str());
    DisconnectScsiReaders();
  }
}

TEST_F(ScsiReaderTest, AHangingReaderIsNamedWithHowLongTheKernelTook) {
  auto endpoint = Endpoint(EmulatedHost::UsbReader);
  endpoint->HangFor(15300);
  endpoint->HangNextCommand();
  ScsiBlockDevice device(std::move(endpoint));
  device.SetTimeoutSource([] { return int64_t{5000}; });
  std::vector<uint8_t> data(512);
  const BlockResult result = device.Read(0, 1, data);
  EXPECT_EQ(result.Outcome, BlockOutcome::Lost);
  EXPECT_EQ(result.Milliseconds, 15300u);
  EXPECT_EQ(result.Detail, "no answer within the 7.0 s asked; the kernel gave up after 15.3 s");
  EXPECT_EQ(device.Read(0, 1, data).Outcome, BlockOutcome::Done);
}

TEST_F(ScsiReaderTest, AReaderThatStopsAnsweringEndsTheReadWithALostCommandNotASector) {
  std::string error;
  ASSERT_TRUE(Connect(Endpoint(EmulatedHost::UsbReader), error)) << error;
  endpoint_->HangAlways();
  uint8_t sector[512];
  Drive.Sector = 1;
  const uint16_t result = ReadSectors(0, sector, 1);
  EXPECT_EQ(result & 0xFF, 0xFF);
  EXPECT_NE(console_.Text().find("got no answer (no answer within the 20.0 s asked"),
            std::string::npos)
      << console_.Text();
  EXPECT_NE(console_.Text().find("TEST UNIT READY got no answer either"), std::string::npos);
}

TEST_F(ScsiReaderTest, ACardSwapEndsTheRunAndAResetOfTheSameCardGoesOn) {
  std::string error;
  ASSERT_TRUE(Connect(Endpoint(EmulatedHost::UsbReader), error)) << error;
  uint8_t sector[512];
  endpoint_->RaiseUnitAttention(0x29, 0x00);
  EXPECT_EQ(ReadSectors(0, sector, 1), ResultOk);
  EXPECT_FALSE(ScsiReaderDriveWentAway());
  // Another card of another size.
  Geometry geometry{40, 4, 16};
  std::unique_ptr<DiskImage> image = DiskImage::Open(folder_.File("other.img"), geometry, error);
  ASSERT_NE(image, nullptr) << error;
  AtaDeviceSettings settings;
  settings.Physical = geometry;
  settings.Model = "OTHER";
  settings.Serial = "OTHER";
  endpoint_->SwapCard(std::make_unique<AtaDevice>(std::move(image), std::move(settings)));
  Drive.Sector = 1;
  EXPECT_EQ(ReadSectors(0, sector, 1), ResultDriveGone);
  EXPECT_TRUE(ScsiReaderDriveWentAway());
  EXPECT_NE(console_.Text().find("Another card is in the reader (2560 sectors, the card of this "
                                 "run has 1280): nothing more is sent to it"),
            std::string::npos)
      << console_.Text();
}

// Behind the ATA pass-through a UNIT ATTENTION carries nothing out, in
// either sense format: the command goes again and reads the sector; another
// card ends it as gone. Never a success with the data of no read.
TEST_F(ScsiReaderTest, AUnitAttentionOnThePassThroughIsNoSuccess) {
  for (const bool descriptorSense : {false, true}) {
    SCOPED_TRACE(descriptorSense ? "descriptor sense" : "fixed sense");
    std::string error;
    auto endpoint = Endpoint(EmulatedHost::Piix);
    endpoint_ = endpoint.get();
    std::vector<uint8_t> marked(512, 0x5A);
    PassThroughPortBus bus(std::move(endpoint));
    std::string notices;
    bus.SetNotice([&notices](const std::string& line) { notices += line + "\n"; });
    if (descriptorSense) {
      ASSERT_TRUE(WriteDescriptorSense(*bus.Endpoint(0), true));
    }
    UsePassThroughBus(&bus);
    uint8_t sector[512];
    Drive.Sector = 2;
    ASSERT_EQ(WriteSectors(0, marked, 1), ResultOk);
    ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
    endpoint_->RaiseUnitAttention(0x3F, 0x0E);
    Drive.Sector = 2;
    EXPECT_EQ(ReadSectors(0, sector, 1), ResultOk);
    EXPECT_EQ(sector[0], 0x5A) << "the sector's data, read after the change";
    // Another card of another size.
    Geometry geometry{40, 4, 16};
    std::unique_ptr<DiskImage> image =
        DiskImage::Open(folder_.File(descriptorSense ? "b.img" : "a.img"), geometry, error);
    ASSERT_NE(image, nullptr) << error;
    AtaDeviceSettings settings;
    settings.Physical = geometry;
    settings.Model = "OTHER";
    settings.Serial = "OTHER";
    endpoint_->SwapCard(std::make_unique<AtaDevice>(std::move(image), std::move(settings)));
    Drive.Sector = 2;
    EXPECT_EQ(ReadSectors(0, sector, 1), ResultDriveGone);
    EXPECT_NE(notices.find("The device reports a change (UNIT ATTENTION 3Fh/0Eh)"),
              std::string::npos)
        << notices;
    EXPECT_NE(notices.find("Another card is in the device"), std::string::npos) << notices;
    SetPortBus(nullptr);
  }
}

// A command block the emulated reader is never sent in tests of its own:
// READ(16) past 2^32 blocks or beyond 65,535 of them, READ(10) below.
TEST(ScsiBlockCommandsTest, SixteenByteCommandsWhereTheAddressOrCountNeedsThem) {
  class Recording final : public PassThroughEndpoint {
   public:
    std::vector<std::vector<uint8_t>> Cdbs;
    PassThroughReply Send(const PassThroughRequest& request) override {
      Cdbs.push_back(request.Cdb);
      PassThroughReply reply;
      reply.Outcome = TransportOutcome::Delivered;
      return reply;
    }
    bool ResetLink(std::string&) override { return false; }
    bool DropCache(std::string&) override { return true; }
    bool WriteBackCache(std::string&) override { return true; }
    bool RereadPartitions(std::string&) override { return true; }
  };
  auto endpoint = std::make_unique<Recording>();
  Recording* recorded = endpoint.get();
  ScsiBlockDevice device(std::move(endpoint));
  std::vector<uint8_t> data(70000 * 512);
  struct Case {
    uint64_t Lba;
    uint32_t Count;
    std::vector<uint8_t> Cdb;
  } cases[] = {
      {0x12345678, 2, {kScsiRead10, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 2, 0}},
      {0xFFFFFFFE, 1, {kScsiRead10, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 1, 0}},
      {0x100000000, 1, {kScsiRead16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {5, 70000, {kScsiRead16, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 1, 0x11, 0x70, 0, 0}},
  };
  for (const Case& c : cases) {
    recorded->Cdbs.clear();
    EXPECT_EQ(device.Read(c.Lba, c.Count, data).Outcome, BlockOutcome::Done);
    ASSERT_EQ(recorded->Cdbs.size(), 1u);
    EXPECT_EQ(recorded->Cdbs[0], c.Cdb) << c.Lba;
  }
}

}  // namespace
