// Start-up and end on pass-through drives: the probe, the drive names the
// screens show, and the sense format switched for the run and given back.
#include <gtest/gtest.h>

#include "core/pass_through_access.h"
#include "drive/control.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/waits.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "support/emu_fixture.h"
#include "support/test_console.h"

namespace {

// Emulated libata drives, each on an image file in a temporary folder, are connected as
// pass-through endpoints and checked through the global Drive state and their own sense format
// flag. Connecting takes ownership of the endpoints, so the tests keep raw pointers to look at
// them afterwards. The connection outlives a test body, which is why TearDown drops it.
class PassThroughAccessTest : public ::testing::Test {
 protected:
  std::unique_ptr<LibataEndpoint> Endpoint(const std::string& image, EmulatedHost host) {
    EmulatedDriveConfig drive;
    drive.ImagePath = folder_.File(image);
    drive.Model = image == "one.img" ? "CARD ONE" : "CARD TWO";
    std::string error;
    auto endpoint = CreateLibataEndpoint(drive, host, error);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return one; on failure the caller gets a null endpoint.
    EXPECT_NE(endpoint, nullptr) << error;
    return endpoint;
  }
  void TearDown() override { DisconnectPassThrough(); }
  emutest::TempFolder folder_;
  TestConsole console_;
};

TEST_F(PassThroughAccessTest, TwoDrivesNamedAndSenseFormatGivenBack) {
  auto one = Endpoint("one.img", EmulatedHost::Piix);
  auto two = Endpoint("two.img", EmulatedHost::Ahci);
  LibataEndpoint* first = one.get();
  LibataEndpoint* second = two.get();
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
  endpoints.push_back(std::move(one));
  endpoints.push_back(std::move(two));
  std::string error;
  ASSERT_TRUE(ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdb", "/dev/sdc"}, error))
      << error;
  EXPECT_TRUE(first->DescriptorSenseOn());
  EXPECT_TRUE(second->DescriptorSenseOn());
  // The reset comes first: it clears the way's settings, so applied earlier they would be lost.
  ResetToolState();
  ApplyPassThroughSettings();
  EXPECT_EQ(Drive.Access, DriveAccess::Ports);  // the pass-through's task file, read as ports
  EXPECT_STREQ(DescribeDriveReach().Way, "pass-through");
  EXPECT_EQ(DescribeDriveReach().DeviceName, "/dev/sdb (CARD ONE)");
  Drive.DriveNumber = 1;
  EXPECT_EQ(DescribeDriveReach().DeviceName, "/dev/sdc (CARD TWO)");
  Drive.DriveNumber = 0;
  // drive 1 reaches the second device through the DEV bit.
  uint8_t slot[512];
  ASSERT_EQ(IdentifyDrive(1, slot), ResultOk);
  // Byte 54 is word 27 of the IDENTIFY data, where the model string starts; 8 bytes cover four
  // words.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(slot) + 54, 8),
            "ACDRT OW");  // "CARD TWO", each word high byte first
  // Must run before TearDown disconnects, while the raw pointers are still valid.
  FinishPassThrough();
  EXPECT_FALSE(first->DescriptorSenseOn());
  EXPECT_FALSE(second->DescriptorSenseOn());
}

TEST_F(PassThroughAccessTest, ADeviceThatDoesNotPassAtaIsHandedOverStillOpen) {
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
  endpoints.push_back(Endpoint("one.img", EmulatedHost::UsbReader));
  PassThroughEndpoint* reader = endpoints.back().get();
  // Stale text proves that the call clears it: false with an empty error means handed over, not
  // failed.
  std::string error = "left over";
  EXPECT_FALSE(ConnectPassThroughEndpoints(std::move(endpoints), {"/dev/sdb"}, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(PassThroughConnected());
  EXPECT_EQ(WhyAtaNotUsed(),
            std::vector<std::string>{"it answers ATA PASS-THROUGH as an invalid opcode"});
  std::vector<std::unique_ptr<PassThroughEndpoint>> handed = TakeHandedOverEndpoints();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].get(), reader);
  EXPECT_TRUE(TakeHandedOverEndpoints().empty()) << "handed over once";
}

}  // namespace
