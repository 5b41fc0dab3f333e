// A real drive behind the kernel, kept safe: a device that goes away ends
// the work once, the kernel's caches are written back before and dropped
// after, the kernel is asked to read a new partition table, the settings
// changed are given back, and a reset reaches only the selected drive. The
// drive is the emulated one behind an emulated libata.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "access/pass_through_setup.h"
#include "core/pass_through_access.h"
#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "interp/repeat.h"
#include "menu/menu.h"
#include "support/menu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_run.h"
#include "surface/surface_state.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class PassThroughSafetyTest : public MenuTest {
 protected:
  // One card of 4/2/8 (64 sectors) as drive 0, the faults given.
  LibataEndpoint* Connect(const std::string& faults = "", EmulatedHost host = EmulatedHost::Piix) {
    EmulatedDriveConfig drive;
    drive.ImagePath = Path("card.img");
    drive.Cylinders = 4;
    drive.Heads = 2;
    drive.Sectors = 8;
    if (!faults.empty()) {
      std::ofstream(Path("faults.txt")) << faults;
      drive.FaultsPath = Path("faults.txt");
    }
    std::string error;
    std::unique_ptr<LibataEndpoint> endpoint = CreateLibataEndpoint(drive, host, error);
    EXPECT_NE(endpoint, nullptr) << error;
    if (endpoint == nullptr) return nullptr;
    LibataEndpoint* kept = endpoint.get();
    std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
    endpoints.push_back(std::move(endpoint));
    EXPECT_TRUE(ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdx"}, error)) << error;
    ApplyPassThroughSettings();
    Drive.ControlRegister = 0x206;
    return kept;
  }
  void TearDown() override {
    DisconnectPassThrough();
    MenuTest::TearDown();
  }
  std::span<uint8_t> Area() { return {Drive.TransferBuffer, size_t{kTransferBufferSize}}; }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

struct RemovalCase {
  const char* Keys;     // the repair question's answer
  int CommandsBefore;   // commands that reach the card before it is pulled
  uint32_t Tested;      // sectors tested before
  const char* Repair;   // the failing sector's repair in the report
  const char* Between;  // what the screen shows where the card went
};

class SurfaceRemovalTest : public PassThroughSafetyTest,
                           public testing::WithParamInterface<RemovalCase> {};

// IDENTIFY and INITIALIZE DEVICE PARAMETERS come first; sector 3 fails,
// and its failure takes three commands more: REQUEST EXTENDED ERROR and
// two re-reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceRemovalTest,
    testing::Values(
        // Pulled at the 11th verify: 10 tested, sector 3 listed, the 11th
        // neither counted nor listed.
        RemovalCase{"n", 2 + 10 + 3, 10, "not wanted",
                    " Verifying Cylinder 0 Head 1 Sector 3{EOL}\n"
                    " The card was removed: the Surface Test ends\n"},
        // Pulled at the repair's write of sector 3: the " Fail" line ends
        // before the notice.
        RemovalCase{"y", 2 + 4 + 3, 4, "not done, the drive went away",
                    " Verifying Cylinder 0 Head 0 Sector 4{EOL} Fail\n"
                    "WRITE SECTORS (30h) failed: the device is gone (removed, or its adapter); "
                    "nothing more is sent to it\n"
                    " Rewrite not done: the drive is gone\n"
                    " The card was removed: the Surface Test ends\n"}));

// The test of the command line says on standard output, where its result
// stands, that the card went away, not only that the test stopped.
TEST_F(PassThroughSafetyTest, CommandLineTestOfAPulledCardSaysItIsGone) {
  LibataEndpoint* card = Connect();
  ASSERT_NE(card, nullptr);
  card->UnplugAfter(2 + 10);
  SurfaceRunSettings settings;
  settings.Walk.Mode = SurfaceMode::Verify;
  settings.Walk.Batch = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = RunSurfaceTest(settings);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kExitSurfaceNotRun);
  EXPECT_NE(out.find("Result: the test was stopped: the card is gone\n"), std::string::npos) << out;
}

TEST_P(SurfaceRemovalTest, APulledCardEndsTheTestOnceWithNoFalseBadSector) {
  const RemovalCase& c = GetParam();
  LibataEndpoint* card = Connect("unc 3");
  ASSERT_NE(card, nullptr);
  Surface.Reports[ReportFormat::Json] = Path("report.json");
  Surface.Reports[ReportFormat::BadSectors] = Path("bad.txt");
  card->UnplugAfter(c.CommandsBefore);
  console_.PressKeys(c.Keys);
  SurfaceTest();

  const std::string screen = console_.Output();
  EXPECT_NE(screen.find(c.Between), std::string::npos) << screen;
  EXPECT_EQ(Occurrences(screen, "the device is gone"), 1u) << screen;
  EXPECT_EQ(Occurrences(screen, "The card was removed"), 1u) << screen;
  EXPECT_EQ(Occurrences(screen, " Fail"), 1u) << screen;
  EXPECT_NE(screen.find(" Total Sectors tested    : " + std::to_string(c.Tested)),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" Total Defective Sectors : 1{EOL}"), std::string::npos) << screen;

  const SurfaceRecord& record = LastSurfaceRecord();
  EXPECT_EQ(record.End, SurfaceEnd::DeviceRemoved);
  EXPECT_EQ(record.Tested, c.Tested);
  ASSERT_EQ(record.Failing.size(), 1u);
  EXPECT_EQ(record.Failing[0].Lba, 3u);
  EXPECT_EQ(ReadFile("bad.txt"), "3\n");
  const std::string report = ReadFile("report.json");
  EXPECT_NE(report.find("\"end\": \"device removed\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"complete\": false"), std::string::npos);
  EXPECT_NE(report.find("\"sectors_tested\": " + std::to_string(c.Tested)), std::string::npos);
  EXPECT_NE(report.find(std::string("\"repair\": \"") + c.Repair + "\""), std::string::npos)
      << report;
}

// Repetitions end at the one that found the drive gone, whatever their
// stop rule, and that one holds the drive's own result.
TEST_F(PassThroughSafetyTest, RepetitionsEndAtTheRemoval) {
  LibataEndpoint* card = Connect();
  ASSERT_NE(card, nullptr);
  card->UnplugAfter(2);
  int runs = 0;
  Interp.LoopCount = 10;
  RepeatByLoopCount(RepeatStop::Never, [&] {
    ++runs;
    Drive.Cylinder = 0;
    Drive.Head = 0;
    Drive.Sector = 1;
    Drive.LastResult = ReadSectors(0, Area(), 1);
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(Drive.LastResult, ResultDriveGone);
  EXPECT_EQ(Interp.LoopCount, 1);
}

// The report says which device was tested and how the kernel reaches it.
TEST_F(PassThroughSafetyTest, TheReportNamesThePassThroughDevice) {
  ASSERT_NE(Connect(), nullptr);
  Surface.Reports[ReportFormat::Json] = Path("report.json");
  console_.PressKeysAtPoll(3, "\033");
  console_.PressKeys("n");
  SurfaceTest();
  const std::string report = ReadFile("report.json");
  EXPECT_NE(report.find("\"access\": {\n"
                        "    \"path\": \"pass-through\",\n"
                        "    \"location\": \"/dev/sdx\",\n"
                        "    \"drive\": 0,\n"
                        "    \"device\": \"/dev/sdx\",\n"
                        "    \"kernel_name\": \"sdx\",\n"
                        "    \"transport\": \"ata\",\n"
                        "    \"way\": \"ATA pass-through\",\n"
                        "    \"reader\": null\n"
                        "  }"),
            std::string::npos)
      << report;
}

// Foreign dirty pages are written back before every command that moves
// data, and the cache is dropped after a write: nothing between the
// write and the drop is older than the write.
TEST_F(PassThroughSafetyTest, CachesAreWrittenBackBeforeDataAndDroppedAfterWrites) {
  LibataEndpoint* card = Connect();
  ASSERT_NE(card, nullptr);
  const size_t start = card->Log().size();
  Drive.Cylinder = 0;
  Drive.Head = 0;
  Drive.Sector = 1;
  ASSERT_EQ(ReadSectors(0, Area(), 1), ResultOk);
  ASSERT_EQ(WriteSectors(0, Area(), 2), ResultOk);
  ASSERT_EQ(VerifySectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(card->Log().substr(start), "write-back 20h write-back 30h drop 40h ");
}

TEST_F(PassThroughSafetyTest, InitializationAsksTheKernelToReadThePartitionTable) {
  struct Case {
    bool Busy;
    const char* Line;
  };
  const Case cases[] = {
      {false, "     The kernel has read the new partition table of /dev/sdx\n"},
      {true,
       "     The kernel keeps the old partition table (BLKRRPART: Device or resource busy): "
       "close what uses its partitions, then run blockdev --rereadpt /dev/sdx\n"},
  };
  for (const Case& c : cases) {
    DisconnectPassThrough();
    LibataEndpoint* card = Connect();
    ASSERT_NE(card, nullptr);
    if (c.Busy) card->KeepPartitionsBusy();
    console_.ClearOutput();
    console_.PressKeys("y");
    InitializeDrive();
    const std::string screen = console_.Output();
    EXPECT_NE(screen.find("     Wipe out DOS Area \n" + std::string(c.Line)), std::string::npos)
        << screen;
    EXPECT_EQ(card->PartitionRereads(), c.Busy ? 0 : 1);
  }
}

// The multiple count a SET MULTIPLE MODE changed comes back at the end (the
// next program's READ MULTIPLE and the kernel's block size rely on it), and
// the sense format with it.
TEST_F(PassThroughSafetyTest, TheMultipleCountAndSenseFormatComeBackAtTheEnd) {
  for (uint8_t start : {uint8_t{0}, uint8_t{16}}) {
    DisconnectPassThrough();
    EmulatedDriveConfig drive;
    drive.ImagePath = Path("card.img");
    std::string error, model;
    std::unique_ptr<LibataEndpoint> endpoint =
        CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
    ASSERT_NE(endpoint, nullptr) << error;
    ASSERT_TRUE(WriteMultipleCount(*endpoint, start));
    LibataEndpoint* card = endpoint.get();
    std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
    endpoints.push_back(std::move(endpoint));
    ASSERT_TRUE(ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdx"}, error)) << error;
    ApplyPassThroughSettings();
    ASSERT_EQ(SetMultipleMode(4), ResultOk);
    uint8_t multiple = 0;
    ASSERT_TRUE(ProbeAtaDrive(*card, model, error, &multiple)) << error;
    ASSERT_EQ(multiple, 4);
    EXPECT_TRUE(card->DescriptorSenseOn());
    FinishPassThrough();
    ASSERT_TRUE(ProbeAtaDrive(*card, model, error, &multiple)) << error;
    EXPECT_EQ(multiple, start);
    EXPECT_FALSE(card->DescriptorSenseOn());
    // Once only: a second end sends nothing.
    const int sent = card->CommandsSent();
    FinishPassThrough();
    EXPECT_EQ(card->CommandsSent(), sent);
  }
}

// A multiple count the program did not change is left alone.
TEST_F(PassThroughSafetyTest, AnUnchangedMultipleCountIsNotSentAgain) {
  LibataEndpoint* card = Connect();
  ASSERT_NE(card, nullptr);
  const size_t start = card->Log().size();
  FinishPassThrough();
  EXPECT_EQ(card->Log().find("C6h", start), std::string::npos) << card->Log();
}

// With one device, drive 1 selected (menu key 5) has nothing behind it: a
// reset there leaves drive 0 alone and says so.
TEST_F(PassThroughSafetyTest, AResetOfAnEmptyDrivePositionResetsNothing) {
  LibataEndpoint* card = Connect();
  ASSERT_NE(card, nullptr);
  Drive.DriveNumber = 1;
  WriteRegister(RegDriveHead, 0xB0);
  SoftReset();
  EXPECT_EQ(card->Log().find("reset"), std::string::npos) << card->Log();
  EXPECT_NE(console_.Output().find("No device is drive 1: nothing was reset\n"), std::string::npos)
      << console_.Output();
  Drive.DriveNumber = 0;
  WriteRegister(RegDriveHead, 0xA0);
  SoftReset();
  EXPECT_NE(card->Log().find("reset"), std::string::npos);
}

}  // namespace
