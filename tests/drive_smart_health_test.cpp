// The card's SMART health read from the emulated card over ports, through
// Socket Services and behind the kernel's pass-through (the emulated
// libata): the verdict, its reasons and exit code from the fault file's
// SMART rows, the error log, and a card without SMART.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/pass_through_port_bus.h"
#include "display/health_report.h"
#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/smart_health.h"
#include "drive/waits.h"
#include "emu/libata_endpoint.h"
#include "standard/identify_words.h"
#include "support/emu_fixture.h"

namespace {

// 0 ports, 1 Socket Services, 2 the pass-through.
class SmartHealthTest : public emutest::EmulatedDriveTest, public testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    SetPortBus(nullptr);
    bus_.reset();
    EmulatedDriveTest::TearDown();
  }
  void StartCard(const std::string& faults) {
    SetPortBus(nullptr);
    bus_.reset();  // the image's lock goes with it
    EmulatedDriveConfig drive =
        emutest::EmulatedDrive("master", folder_.File("card.img"), 20, 4, 16);
    folder_.Write("faults.txt", faults);
    drive.FaultsPath = folder_.File("faults.txt");
    if (GetParam() == 2) {
      std::string error;
      std::unique_ptr<LibataEndpoint> endpoint =
          CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
      ASSERT_NE(endpoint, nullptr) << error;
      bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
      bus_->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
      UsePassThroughBus(bus_.get());
    } else {
      EmulationConfig config;
      config.Drives.push_back(drive);
      if (GetParam() == 1) config.Drives.back().Location = "socket1";
      Start(config, static_cast<uint8_t>(GetParam()));
    }
    ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
  }
  SmartHealth Read() {
    SmartHealth health;
    ReadSmartHealth(Drive.IdentifyTable[0], health);
    return health;
  }
  std::unique_ptr<PassThroughPortBus> bus_;
};

class SmartHealthPortsTest : public emutest::EmulatedDriveTest {};

struct VerdictCase {
  const char* name;
  const char* faults;
  HealthVerdict verdict;
  std::vector<uint8_t> reasons;
  int exitCode;
  const char* line;  // the verdict line begins so
};

const VerdictCase kVerdictCases[] = {
    {"industrial_card_as_made", "", HealthVerdict::Good, {}, kExitHealthGood, "Health: good"},
    // An advisory attribute past its threshold: a warning, not a failure.
    {"ecc_errors_past_threshold",
     "smart 203 20 20 30 5000\n",
     HealthVerdict::Warning,
     {203},
     kExitHealthWarning,
     "Health: warning: Total ECC errors (203) past its threshold"},
    // Once past it (worst) is past it too.
    {"spare_blocks_were_low",
     "smart 196 50 9 10 40\n",
     HealthVerdict::Warning,
     {196},
     kExitHealthWarning,
     "Health: warning: Spare blocks (196) past its threshold"},
    // A pre-failure attribute at its threshold: the card says so as well.
    {"reserved_blocks_used_up",
     "smart 170 10 10 10 0 prefail\n",
     HealthVerdict::Failing,
     {170},
     kExitHealthFailing,
     "Health: failing: SMART RETURN STATUS: threshold exceeded, Reserved blocks (170) past"},
    // RETURN STATUS alone decides, whatever the table shows.
    {"status_exceeded",
     "smartstatus exceeded\n",
     HealthVerdict::Failing,
     {},
     kExitHealthFailing,
     "Health: failing: SMART RETURN STATUS: threshold exceeded"},
    {"no_smart",
     "nosmart\n",
     HealthVerdict::NoSmart,
     {},
     kExitHealthNoSmart,
     "Health: no SMART: the card has no SMART (IDENTIFY word 82 bit 0 is clear)"},
    // SMART shown in IDENTIFY but every command refused.
    {"smart_aborted",
     "abort B0\n",
     HealthVerdict::NoSmart,
     {},
     kExitHealthNoSmart,
     "Health: no SMART: the card answers none of its SMART commands"},
};

TEST_P(SmartHealthTest, VerdictFollowsTheTable) {
  for (const VerdictCase& c : kVerdictCases) {
    SCOPED_TRACE(c.name);
    StartCard(c.faults);
    const SmartHealth health = Read();
    EXPECT_TRUE(health.CompactFlash);
    EXPECT_FALSE(health.Gone);
    EXPECT_EQ(health.Verdict, c.verdict);
    EXPECT_EQ(health.Reasons, c.reasons);
    EXPECT_EQ(HealthExitCode(health), c.exitCode);
    EXPECT_EQ(HealthVerdictLine(health).rfind(c.line, 0), 0u) << HealthVerdictLine(health);
  }
}

// The attributes come back with the values, worst, thresholds and raw
// values the fault file set; an ID the table lacks is added.
TEST_P(SmartHealthTest, AttributesCarryTheFaultFilesValues) {
  StartCard("smart 229 90 85 0 123456789012\nsmart 240 77 66 55 9\n");
  const SmartHealth health = Read();
  ASSERT_TRUE(health.AttributesRead);
  ASSERT_TRUE(health.ThresholdsRead);
  auto find = [&](uint8_t id) -> const SmartAttribute* {
    for (const SmartAttribute& a : health.Attributes)
      if (a.Id == id) return &a;
    return nullptr;
  };
  for (uint8_t id : {170, 171, 172, 173, 196, 203, 229}) {
    EXPECT_NE(find(id), nullptr) << int{id};
    EXPECT_STRNE(SmartAttributeName(id), "") << int{id};
  }
  const SmartAttribute* erase = find(229);
  ASSERT_NE(erase, nullptr);
  EXPECT_EQ(erase->Value, 90);
  EXPECT_EQ(erase->Worst, 85);
  EXPECT_EQ(erase->Raw, 123456789012u);
  const SmartAttribute* added = find(240);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Threshold, 55);
  EXPECT_EQ(find(170)->Threshold, 10);
  EXPECT_EQ(health.Verdict, HealthVerdict::Good);
}

// The error log: the drive's count, the newest entries first, five at most.
TEST_P(SmartHealthTest, ErrorLogGivesTheNewestFive) {
  std::string faults;
  for (int lba : {10, 20, 30, 40, 50, 60, 70}) faults += "smarterror " + std::to_string(lba) + "\n";
  StartCard(faults);
  const SmartHealth health = Read();
  ASSERT_TRUE(health.ErrorLogRead);
  EXPECT_EQ(health.ErrorCount, 7);
  std::vector<uint32_t> lbas;
  for (const SmartLoggedError& e : health.Errors) {
    lbas.push_back(e.Lba);
    EXPECT_EQ(e.Error, ErrorUNC);
  }
  EXPECT_EQ(lbas, (std::vector<uint32_t>{70, 60, 50, 40, 30}));
  EXPECT_NE(HealthText(health).find("SMART error log: 7 errors\n  LBA 70: error 40h"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, SmartHealthTest, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0   ? "Ports"
                                              : info.param == 1 ? "SocketServices"
                                                                : "PassThrough");
                         });

// A bus whose replies lack the cylinder registers (fixed-format sense
// behind the pass-through) leaves RETURN STATUS's answer untold: a failing
// card is never taken for a good one, the verdict is a warning at best.
class NoCylinderBus : public PortBus {
 public:
  explicit NoCylinderBus(PortBus& inner) : inner_(inner) {}
  uint8_t InByte(uint16_t port) override { return inner_.InByte(port); }
  uint16_t InWord(uint16_t port) override { return inner_.InWord(port); }
  void OutByte(uint16_t port, uint8_t value) override { inner_.OutByte(port, value); }
  void OutWord(uint16_t port, uint16_t value) override { inner_.OutWord(port, value); }
  bool FailingAddressKnown() override { return false; }

 private:
  PortBus& inner_;
};

TEST_F(SmartHealthPortsTest, StatusWithoutCylinderRegistersIsNotTold) {
  EmulationConfig config;
  EmulatedDriveConfig drive = emutest::EmulatedDrive("master", folder_.File("card.img"), 20, 4, 16);
  folder_.Write("faults.txt", "smartstatus exceeded\n");
  drive.FaultsPath = folder_.File("faults.txt");
  config.Drives.push_back(drive);
  Start(config, 0);
  NoCylinderBus bus(emulation_->Bus());
  SetPortBus(&bus);
  ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
  SmartHealth health;
  ReadSmartHealth(Drive.IdentifyTable[0], health);
  SetPortBus(&emulation_->Bus());
  EXPECT_FALSE(health.StatusRead);
  EXPECT_EQ(health.StatusResult, kSmartStatusNotTold);
  EXPECT_EQ(health.Verdict, HealthVerdict::Warning);
  EXPECT_NE(HealthText(health).find("SMART RETURN STATUS: not told"), std::string::npos);
}

// CompactFlash by word 0 alone (as QEMU's card shows it, word 83 bit 2
// clear), by word 83 bit 2 alone, and neither.
TEST(CompactFlashWords, KnownByEitherWord) {
  struct Case {
    uint16_t word0, word83;
    bool flash;
  };
  for (const Case& c :
       {Case{0x848A, 0x0000, true}, Case{0x0040, 0x4004, true}, Case{0x0040, 0x0004, false},
        Case{0x0040, 0x4000, false}, Case{0x8000, 0x0000, false}}) {
    uint8_t identify[512] = {};
    identify[0] = static_cast<uint8_t>(c.word0);
    identify[1] = static_cast<uint8_t>(c.word0 >> 8);
    identify[166] = static_cast<uint8_t>(c.word83);
    identify[167] = static_cast<uint8_t>(c.word83 >> 8);
    EXPECT_EQ(IdentifyIsCompactFlash(identify), c.flash) << std::hex << c.word0 << " " << c.word83;
  }
}

}  // namespace
