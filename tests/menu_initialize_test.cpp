#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ata/control.h"
#include "ata/transfers.h"
#include "core/tool_state.h"
#include "menu/boot_record.h"
#include "menu/menu.h"
#include "menu_fixture.h"

namespace {

const std::string kQuestion =
    "\nInitialize Drive \n\n\n"
    " This step will place a default DOS Partition \n"
    " on the disk and wipe out the DOS Boot Area.\n\n"
    " ALL DATA ON THE DRIVE WILL BE DESTROYED ! \n"
    " Do you really want to continue (y/n) ? ";

class InitializeDriveTest : public MenuTest {
 protected:
  std::string Screen(const std::string& rest) const { return "{CLS}" + banner_ + kQuestion + rest; }
};

class InitializeAnswerTest : public InitializeDriveTest,
                             public testing::WithParamInterface<std::string> {};

// Other keys, extended keys included, neither answer nor show.
TEST_P(InitializeAnswerTest, IgnoresEveryKeyButYesAndNo) {
  ScriptedBus bus;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys(GetParam());
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("n\n\n"));
  EXPECT_TRUE(bus.Writes.empty());
  EXPECT_FALSE(console_.KeysLeft());
}

INSTANTIATE_TEST_SUITE_P(Keys, InitializeAnswerTest,
                         testing::Values(std::string("xq\r\x1b" "5n"),
                                         std::string("\0Y\0y" "n", 5)));

struct RefusedGeometry {
  uint16_t cylinders, heads, sectors;
  const char* line;
};

class InitializeRefusalTest : public InitializeDriveTest,
                              public testing::WithParamInterface<RefusedGeometry> {};

TEST_P(InitializeRefusalTest, RefusesGeometriesTheEntryCannotHoldBeforeWriting) {
  const RefusedGeometry& g = GetParam();
  ScriptedBus bus;
  bus.SetGeometry(g.cylinders, g.heads, g.sectors);
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(),
            Screen(std::string("y\n\n     Reading ID Data \n") + g.line + "\n     Nothing written \n"));
  EXPECT_EQ(bus.CommandsSent(0x30), 0);
  EXPECT_EQ(Tool.MaxCylinder, g.cylinders);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, InitializeRefusalTest,
    testing::Values(
        RefusedGeometry{1026, 16, 63,
                        "     Geometry 1026/16/63 cannot hold the default partition: last "
                        "cylinder above 1023"},
        RefusedGeometry{16383, 16, 63,
                        "     Geometry 16383/16/63 cannot hold the default partition: last "
                        "cylinder above 1023"},
        RefusedGeometry{1, 2, 32,
                        "     Geometry 1/2/32 cannot hold the default partition: fewer than 2 "
                        "cylinders"},
        RefusedGeometry{0, 0, 0,
                        "     Geometry 0/0/0 cannot hold the default partition: fewer than 2 "
                        "cylinders"},
        RefusedGeometry{100, 1, 32,
                        "     Geometry 100/1/32 cannot hold the default partition: fewer than 2 "
                        "heads"},
        RefusedGeometry{100, 4, 0,
                        "     Geometry 100/4/0 cannot hold the default partition: no sectors per "
                        "track"},
        RefusedGeometry{100, 4, 64,
                        "     Geometry 100/4/64 cannot hold the default partition: more than 63 "
                        "sectors per track"}));

TEST_F(InitializeDriveTest, FailedIdentifyStopsBeforeAnythingIsWritten) {
  ScriptedBus bus;
  bus.IdentifyStatus = 0x50;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data failed \n"));
  EXPECT_EQ(Tool.LastResult, 0xFFFF);
  EXPECT_EQ(bus.CommandsSent(0x30), 0);
}

TEST_F(InitializeDriveTest, FailedRecordWriteStopsBeforeTheWipe) {
  ScriptedBus bus;
  bus.SetGeometry(320, 2, 32);
  bus.WritesAccepted = 0;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(),
            Screen("y\n\n     Reading ID Data \n     Write Partition   failed\n"));
  EXPECT_NE(Tool.LastResult, 0);
  EXPECT_EQ(bus.CommandsSent(0x30), 1);
}

TEST_F(InitializeDriveTest, FailedWipeIsReportedTheSameWay) {
  ScriptedBus bus;
  bus.SetGeometry(320, 2, 32);
  bus.WritesAccepted = 1;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("y");
  InitializeDrive();
  EXPECT_EQ(console_.Output(), Screen("y\n\n     Reading ID Data \n     Write Partition   \n"
                                      "     Wipe out DOS Area failed\n"));
  EXPECT_EQ(bus.CommandsSent(0x30), 2);
  EXPECT_NE(Tool.LastResult, 0);
}

}  // namespace
