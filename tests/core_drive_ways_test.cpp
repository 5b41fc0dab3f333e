// Each way to reach a drive, one row per way: the menu's first line, the
// lines of vars and the report's access object all come from the way the
// drive was opened by, with no case for it anywhere else, and the end of
// the ways gives back what the way changed.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "access/direct_block_device.h"
#include "core/block_access.h"
#include "core/drive_ways.h"
#include "core/pass_through_access.h"
#include "core/scsi_reader_access.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "support/emu_fixture.h"
#include "surface/surface_report.h"

namespace {

// Opens the way as start-up leaves it: the settings after ResetToolState.
using OpenWay = bool (*)(emutest::TempFolder& folder);

struct WayCase {
  const char* Name;
  OpenWay Open;
  const char* Way;
  const char* Location;
  const char* DeviceName;
  const char* MenuLine;
  bool MenuLineGap;
  std::vector<std::pair<std::string, std::string>> Where;
  const char* Access;  // the report's access object
  bool ResetsDrive;    // the way resets the drive itself (Drive.WayResetsDrive)
  // After the ways' ends (FinishDriveWays): what the way changed on the
  // drive is back; nullptr for a way that changes nothing.
  bool (*GivenBack)();
};

bool Ports(uint16_t base, uint8_t drive) {
  ResetToolState();
  Drive.Access = DriveAccess::Ports;
  Drive.IoBase = base;
  Drive.DriveNumber = drive;
  return true;
}

LibataEndpoint* passThroughCard = nullptr;  // the card of the last PassThrough

// One card behind the emulated libata, named /dev/sdx, as drive 0; the
// opening switches its descriptor sense format on.
bool PassThrough(emutest::TempFolder& folder, uint8_t drive) {
  EmulatedDriveConfig card;
  card.ImagePath = folder.File("card.img");
  card.Model = "CARD ONE";
  std::string error;
  std::unique_ptr<LibataEndpoint> endpoint = CreateLibataEndpoint(card, EmulatedHost::Piix, error);
  if (endpoint == nullptr) return false;
  passThroughCard = endpoint.get();
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
  endpoints.push_back(std::move(endpoint));
  if (!ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdx"}, error)) return false;
  if (!passThroughCard->DescriptorSenseOn()) return false;
  ResetToolState();
  ApplyPassThroughSettings();
  Drive.DriveNumber = drive;
  return true;
}

bool SenseFormatBack() { return !passThroughCard->DescriptorSenseOn(); }

// A card in a USB reader that answers ATA PASS-THROUGH as an invalid opcode:
// the pass-through hands it over to the SCSI way, as start-up does.
bool ScsiReader(emutest::TempFolder& folder) {
  EmulatedDriveConfig card;
  card.ImagePath = folder.File("card.img");
  std::string error;
  std::unique_ptr<LibataEndpoint> endpoint =
      CreateLibataEndpoint(card, EmulatedHost::UsbReader, error);
  if (endpoint == nullptr) return false;
  passThroughCard = endpoint.get();
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
  endpoints.push_back(std::move(endpoint));
  if (ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdx"}, error) || !error.empty())
    return false;
  if (!ConnectScsiReaders(TakeHandedOverEndpoints(), {"/dev/sdx"}, WhyAtaNotUsed(), error))
    return false;
  ResetToolState();
  ApplyScsiReaderSettings();
  return true;
}

// The reader's cache is written back at the end, and that is the last
// command it got.
bool ReaderCacheWrittenBack() {
  const std::string& log = passThroughCard->ScsiLog();
  const std::string last = "SYNCHRONIZE CACHE(10) ";
  return log.size() >= last.size() && log.compare(log.size() - last.size(), last.size(), last) == 0;
}

std::string blockCardPath;  // the file under the last BlockWay

// A block device without SCSI, named /dev/mmcblk9: a file of 4096-byte
// blocks of the test's own, read and written directly.
bool BlockWay(emutest::TempFolder& folder) {
  blockCardPath = folder.File("card.img");
  {
    std::FILE* card = std::fopen(blockCardPath.c_str(), "wb");
    if (card == nullptr) return false;
    const std::vector<uint8_t> zeros(64 * 512, 0);
    const bool written = std::fwrite(zeros.data(), 1, zeros.size(), card) == zeros.size();
    if (std::fclose(card) != 0 || !written) return false;
  }
  const int fd = ::open(blockCardPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::unique_ptr<BlockDevice>> devices;
  devices.push_back(MakeDirectBlockDevice(fd, 64 * 512, 4096, ""));
  std::string error;
  if (!ConnectBlockDevices(std::move(devices), {"/dev/mmcblk9"}, error)) return false;
  ResetToolState();
  ApplyBlockSettings();
  return true;
}

const WayCase kWayCases[] = {
    {"PortsMaster",
     [](emutest::TempFolder&) { return Ports(0x1F0, 0); },
     "ports",
     "1F0h master",
     "",
     " Standard IDE, Base Adress 01F0h, MASTER",
     false,
     {{"I/O Base   : $", "01F0"}, {"Drive      : ", "0"}},
     "{\n"
     "    \"path\": \"ports\",\n"
     "    \"location\": \"1F0h master\",\n"
     "    \"io_base\": 496,\n"
     "    \"drive\": 0\n"
     "  }",
     false,
     nullptr},
    {"PortsSlaveElsewhere",
     [](emutest::TempFolder&) { return Ports(0x17A, 1); },
     "ports",
     "17Ah slave",
     "",
     " Standard IDE, Base Adress 017Ah, SLAVE",
     false,
     {{"I/O Base   : $", "017A"}, {"Drive      : ", "1"}},
     "{\n"
     "    \"path\": \"ports\",\n"
     "    \"location\": \"17Ah slave\",\n"
     "    \"io_base\": 378,\n"
     "    \"drive\": 1\n"
     "  }",
     false,
     nullptr},
    {"SocketServices",
     [](emutest::TempFolder&) {
       ResetToolState();
       Drive.Access = DriveAccess::SocketServices;
       Drive.Adapter = 1;
       Drive.Socket = 2;
       return true;
     },
     "socket services",
     "adapter 1, socket 2",
     "",
     " SocketService, Adapter 1, Socket 2",
     true,
     {{"Adapter    : ", "1"}, {"Socket     : ", "2"}},
     "{\n"
     "    \"path\": \"socket services\",\n"
     "    \"location\": \"adapter 1, socket 2\",\n"
     "    \"adapter\": 1,\n"
     "    \"socket\": 2\n"
     "  }",
     false,
     nullptr},
    {"PassThroughDevice",
     [](emutest::TempFolder& folder) { return PassThrough(folder, 0); },
     "pass-through",
     "/dev/sdx",
     "/dev/sdx (CARD ONE)",
     " ATA Pass-Through, Drive 0, /dev/sdx (CARD ONE)",
     false,
     {{"Device     : ", "/dev/sdx (CARD ONE)"}, {"Drive      : ", "0"}},
     "{\n"
     "    \"path\": \"pass-through\",\n"
     "    \"location\": \"/dev/sdx\",\n"
     "    \"drive\": 0,\n"
     "    \"device\": \"/dev/sdx\",\n"
     "    \"kernel_name\": \"sdx\",\n"
     "    \"transport\": \"ata\",\n"
     "    \"way\": \"ATA pass-through\",\n"
     "    \"reader\": null\n"
     "  }",
     true,
     SenseFormatBack},
    // Drive 1 has no device behind it: the texts the way has none of are null.
    {"PassThroughNoDevice",
     [](emutest::TempFolder& folder) { return PassThrough(folder, 1); },
     "pass-through",
     "no device",
     "",
     " ATA Pass-Through, Drive 1, no device",
     false,
     {{"Device     : ", "none"}, {"Drive      : ", "1"}},
     "{\n"
     "    \"path\": \"pass-through\",\n"
     "    \"location\": \"no device\",\n"
     "    \"drive\": 1,\n"
     "    \"device\": null,\n"
     "    \"kernel_name\": null,\n"
     "    \"transport\": null,\n"
     "    \"way\": null,\n"
     "    \"reader\": null\n"
     "  }",
     true,
     SenseFormatBack},
    {"ScsiReader",
     [](emutest::TempFolder& folder) { return ScsiReader(folder); },
     "SCSI",
     "/dev/sdx",
     "/dev/sdx (VATA EMULATED READER)",
     " SCSI reader, Drive 0, /dev/sdx VATA EMULATED READER 1.00 (no ATA: invalid opcode)",
     false,
     {{"Device     : ", "/dev/sdx (VATA EMULATED READER)"},
      {"Drive      : ", "0"},
      {"Way        : ", "SCSI block commands: it answers ATA PASS-THROUGH as an invalid opcode"},
      {"Reader     : ", "VATA EMULATED READER 1.00, serial RDR00000001"},
      {"Identity   : ", "IDENTIFY is made from what the reader tells, not the card's"}},
     "{\n"
     "    \"path\": \"SCSI\",\n"
     "    \"location\": \"/dev/sdx\",\n"
     "    \"drive\": 0,\n"
     "    \"device\": \"/dev/sdx\",\n"
     "    \"kernel_name\": \"sdx\",\n"
     "    \"transport\": \"ata\",\n"
     "    \"way\": \"SCSI\",\n"
     "    \"reader\": \"VATA EMULATED READER 1.00\",\n"
     "    \"why_not_ata\": \"it answers ATA PASS-THROUGH as an invalid opcode\"\n"
     "  }",
     true,
     ReaderCacheWrittenBack},
    {"BlockDevice",
     [](emutest::TempFolder& folder) { return BlockWay(folder); },
     "block",
     "/dev/mmcblk9",
     "/dev/mmcblk9 (block device, 4096-byte blocks)",
     " Block Device, Drive 0, /dev/mmcblk9 (block device, 4096-byte blocks)",
     false,
     {{"Device     : ", "/dev/mmcblk9 (block device, 4096-byte blocks)"},
      {"Drive      : ", "0"},
      {"Way        : ", "direct block reads and writes: the device takes no SCSI command"},
      {"Identity   : ", "IDENTIFY is made from the device's size, not the card's"}},
     "{\n"
     "    \"path\": \"block\",\n"
     "    \"location\": \"/dev/mmcblk9\",\n"
     "    \"drive\": 0,\n"
     "    \"device\": \"/dev/mmcblk9\",\n"
     "    \"kernel_name\": null,\n"
     "    \"transport\": \"block\",\n"
     "    \"way\": \"block\",\n"
     "    \"reader\": null,\n"
     "    \"logical_block_bytes\": 4096\n"
     "  }",
     true,
     nullptr},
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.Name; }

class DriveWayWordsTest : public ::testing::TestWithParam<WayCase> {
 protected:
  void TearDown() override {
    DisconnectPassThrough();
    DisconnectScsiReaders();
    DisconnectBlockDevices();
    ResetToolState();
  }
  emutest::TempFolder folder_;
};

TEST_P(DriveWayWordsTest, TheWaysWordsAndWhatItGivesBack) {
  const WayCase& c = GetParam();
  ASSERT_TRUE(c.Open(folder_));
  const DriveReach reach = DescribeDriveReach();
  EXPECT_STREQ(reach.Way, c.Way);
  EXPECT_EQ(reach.Location, c.Location);
  EXPECT_EQ(reach.DeviceName, c.DeviceName);
  EXPECT_EQ(reach.MenuLine, c.MenuLine);
  EXPECT_EQ(reach.MenuLineGap, c.MenuLineGap);
  std::vector<std::pair<std::string, std::string>> where;
  for (const auto& [label, value] : reach.Where) where.emplace_back(label, value);
  EXPECT_EQ(where, c.Where);
  EXPECT_EQ(Drive.WayResetsDrive, c.ResetsDrive);
  SurfaceRecord record;
  record.Reach = reach;
  const std::string report = SurfaceReportJson(record);
  EXPECT_NE(report.find(std::string("\"access\": ") + c.Access + ",\n"), std::string::npos)
      << report;
  FinishDriveWays();
  if (c.GivenBack != nullptr) {
    EXPECT_TRUE(c.GivenBack());
  }
}

// Words set by one way go with ResetToolState: the next start describes the
// drive by its own way.
TEST(DriveWayReset, ResetForgetsTheWaysWords) {
  emutest::TempFolder folder;
  ASSERT_TRUE(PassThrough(folder, 0));
  ASSERT_STREQ(DescribeDriveReach().Way, "pass-through");
  DisconnectPassThrough();
  ResetToolState();
  Drive.Access = DriveAccess::Ports;
  EXPECT_STREQ(DescribeDriveReach().Way, "ports");
  EXPECT_EQ(DescribeDriveReach().MenuLine, " Standard IDE, Base Adress 01F0h, MASTER");
}

INSTANTIATE_TEST_SUITE_P(Ways, DriveWayWordsTest, ::testing::ValuesIn(kWayCases),
                         [](const ::testing::TestParamInfo<WayCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
