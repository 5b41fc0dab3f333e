// Injected faults, each as the tool meets it, and the fault file's syntax.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "drive/drive_state.h"
#include "emu/fault_plan.h"
#include "support/emu_fixture.h"

namespace emutest {
namespace {

// Runs one master drive whose fault file is written just before the start. StartWithFaults may be
// called again within a test to go on with another plan. Tests that need a second drive or a
// socket build their configuration themselves.
class EmuFaultTest : public EmulatedDriveTest {
 protected:
  void StartWithFaults(const std::string& faults, uint8_t mode = 0) {
    folder_.Write("faults.txt", faults);
    EmulationConfig config;
    EmulatedDriveConfig drive = EmulatedDrive("master", folder_.File("f.img"));
    drive.FaultsPath = folder_.File("faults.txt");
    config.Drives.push_back(drive);
    Start(config, mode);
  }
};

TEST_F(EmuFaultTest, UncSectorFailsReadAndVerifyUntilRewritten) {
  // With 2 heads and 32 sectors per track, 0/1/2 is 1 x 32 + 1 = LBA 33.
  StartWithFaults("unc 33\n");  // 0/1/2
  // Blocks of four sectors let the READ MULTIPLE below fetch its whole range as one block.
  WriteRegister(2, 4);
  Command(0xC6);
  struct Try {
    uint8_t Command;
    int Sector;
  };
  // The plain read starts on the bad sector itself, while verify and READ MULTIPLE start one
  // sector before it. All three must still name sector 2.
  for (const Try& t : {Try{0x20, 2}, Try{0x40, 1}, Try{0xC4, 1}}) {
    Address(0, 0, 1, t.Sector, 4);
    Command(t.Command);
    if (t.Command == 0xC4) {
      // The block holding the bad sector is announced with the error.
      ASSERT_EQ(Status(), kStatusData | kStatusError) << "block 0/1/1-0/1/4";
      // The block of 4 x 512 bytes has to be drained before the status drops the data request and
      // shows the error alone.
      ReadBytes(2048);
    }
    EXPECT_EQ(Status(), kStatusError) << std::hex << int(t.Command);
    EXPECT_EQ(Error(), 0x40);
    EXPECT_EQ(ReadRegister(3), 2) << "the task file names the failing sector";
  }
  // A successful write clears the UNC fault, and both the read and the verify that follow must
  // then pass.
  WriteSectorsAt(0, 0, 1, 2, Pattern(3));
  EXPECT_EQ(ReadSectorsAt(0, 0, 1, 2, 1), Pattern(3));
  Address(0, 0, 1, 2, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
}

// A host that waits for DRQ without ERR before each block must see the
// error at the start of the block that holds the bad sector, never a block
// with sectors missing from it.
TEST_F(EmuFaultTest, ReadMultiplePostsTheErrorWithTheBlocksDataRequest) {
  StartWithFaults("unc 5\n");
  WriteSectorsAt(0, 0, 0, 5, Pattern(4));  // LBA 4, so that its data can be told apart
  WriteRegister(2, 4);
  Command(0xC6);
  // Eight sectors in blocks of four give two blocks, LBA 0-3 and LBA 4-7, and only the second one
  // holds the fault.
  Address(0, 0, 0, 1, 8);
  Command(0xC4);
  ASSERT_EQ(Status(), kStatusData) << "block LBA 0-3 is good";
  ReadBytes(2048);
  EXPECT_EQ(Status(), kStatusData | kStatusError) << "block LBA 4-7 holds LBA 5";
  EXPECT_EQ(Error(), 0x40);
  EXPECT_EQ(ReadRegister(3), 6) << "the task file names the failing sector";
  // A host that reads on gets the good sector before the bad one, then the end.
  EXPECT_EQ(ReadBytes(512), Pattern(4));
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x40);
  EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0, 0})) << "no data after the error";
}

TEST_F(EmuFaultTest, ReadMultipleWhoseBlockStartsAtTheBadSectorFailsAtOnce) {
  // LBA 4 is sector 5, the first of the requested block. With no good sector ahead of it there is
  // nothing to deliver, so the error comes without a data request.
  StartWithFaults("unc 4\n");
  WriteRegister(2, 4);
  Command(0xC6);
  Address(0, 0, 0, 5, 4);
  Command(0xC4);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x40);
}

TEST_F(EmuFaultTest, AmnfSectorFailsReadUntilRewritten) {
  StartWithFaults("amnf 3\n");
  Address(0, 0, 0, 4, 1);
  Command(0x20);
  EXPECT_EQ(Status(), kStatusError);
  // 0x01 is the AMNF bit here, not the diagnostic code that has the same value.
  EXPECT_EQ(Error(), 0x01);
  WriteSectorsAt(0, 0, 0, 4, Pattern(1));
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 4, 1), Pattern(1));
}

TEST_F(EmuFaultTest, FormatAndEraseRepairAnUncSectorToo) {
  // The two sectors are LBA 4 and, for 1/1/1, (1 x 2 + 1) x 32 = LBA 96. The first is repaired by
  // formatting its track and the second by an erase.
  StartWithFaults("unc 0/0/5 1/1/1\n");
  Address(0, 0, 0, 1, 1);
  Command(0x50);
  // FORMAT TRACK takes one 512-byte buffer whatever the track length, and the erase below takes no
  // data at all.
  WriteBytes(std::vector<uint8_t>(512, 0));
  Address(0, 1, 1, 1, 1);
  Command(0xC0);
  EXPECT_EQ(Status(), kStatusReady);
  Address(0, 0, 0, 1, 32);  // the formatted track
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
  Address(0, 1, 1, 1, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_F(EmuFaultTest, WriteFailSectorRefusesEveryWriteAndKeepsItsData) {
  StartWithFaults("writefail 10\n");
  // LBA 10 is sector 11, so this two-sector write stores LBA 9 first and fails on its second
  // sector.
  Address(0, 0, 0, 10, 2);
  Command(0x30);
  ASSERT_EQ(Status(), kStatusData);
  WriteBytes(Pattern(1));
  ASSERT_EQ(Status(), kStatusData) << "sector 10 (LBA 9) is good";
  WriteBytes(Pattern(2));
  EXPECT_EQ(Status(), kStatusError | 0x20);  // write fault
  EXPECT_EQ(Error(), 0x04);
  // The extended error describes the last failure, so it is asked for before any other command
  // runs. The ordinary error register had to be checked earlier, since this request replaces it.
  Command(0x03);
  EXPECT_EQ(Error(), 0x03) << "extended error: write failed";
  // The image starts out zeroed, so zeros here mean that nothing of Pattern(2) reached the sector.
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 11, 1), std::vector<uint8_t>(512, 0));
  Address(0, 0, 0, 11, 1);
  Command(0xC0);
  EXPECT_EQ(Status() & 0x01, 0x01);
  Address(0, 0, 0, 1, 1);
  // Formatting counts as a write to every sector of the track, so the one faulty sector among the
  // 32 fails the whole command.
  Command(0x50);
  WriteBytes(std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Status() & 0x01, 0x01) << "the track holds the sector";
  Address(0, 0, 0, 11, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady) << "reads are not affected";
}

// A lost write is answered as a good one; the sector keeps its old data and
// its fault, while its neighbours in the same command are stored.
TEST_F(EmuFaultTest, LostWriteSectorAnswersDoneButKeepsItsDataAndFault) {
  // Both faults sit on LBA 10. An ordinary write would clear the UNC, so a UNC that survives shows
  // that the write was dropped.
  StartWithFaults("lostwrite 10\nunc 10\n");
  Address(0, 0, 0, 10, 3);  // LBA 9, 10 and 11 in one command
  Command(0x30);
  // The sectors receive patterns 6, 7 and 8. LBA 9 and LBA 11 must return 6 and 8, while pattern 7
  // is the one that gets lost.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Status(), kStatusData) << "sector " << i;
    WriteBytes(Pattern(6 + i));
  }
  EXPECT_EQ(Status(), kStatusReady) << "the drive reports every sector written";
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 10, 1), Pattern(6));
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 12, 1), Pattern(8));
  Address(0, 0, 0, 11, 1);
  Command(0x20);
  EXPECT_EQ(Status(), kStatusError) << "LBA 10 still holds its UNC";
  EXPECT_EQ(Error(), 0x40);
}

TEST_F(EmuFaultTest, UncAndWriteFailTogetherMakeASectorNoRewriteRepairs) {
  StartWithFaults("unc 7\nwritefail 7\n");
  Address(0, 0, 0, 8, 1);
  Command(0x30);
  // The write fails before it can clear the UNC, so the read below still ends with 0x40.
  WriteBytes(Pattern(1));
  EXPECT_EQ(Status() & 0x01, 0x01);
  Address(0, 0, 0, 8, 1);
  Command(0x20);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x40);
}

TEST_F(EmuFaultTest, IdnfSectorFailsEveryAccess) {
  // LBA 100 is 1/1/5: (1 x 2 + 1) x 32 + 4. Ranges include both ends, so sector 6 (LBA 101) fails
  // too and sector 7 is the first good one.
  StartWithFaults("idnf 100-101\n");
  for (uint8_t command : {uint8_t{0x20}, uint8_t{0x40}, uint8_t{0x87}}) {
    Address(0, 1, 1, 5, 1);  // LBA 100
    Command(command);
    EXPECT_EQ(Status(), kStatusError) << std::hex << int(command);
    EXPECT_EQ(Error(), 0x10);
  }
  Address(0, 1, 1, 6, 1);
  Command(0x30);
  WriteBytes(Pattern(1));
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x10);
  EXPECT_EQ(ReadSectorsAt(0, 1, 1, 7, 1).size(), 512u) << "LBA 102 is fine";
}

TEST_F(EmuFaultTest, AbortedCommandsEndWithAbrt) {
  // Command codes are read as hexadecimal with or without a mark: plain, with a trailing h, or
  // with a leading 0x.
  StartWithFaults("abort ec C6h 0x20\n");
  for (uint8_t command : {uint8_t{0xEC}, uint8_t{0xC6}, uint8_t{0x20}}) {
    Address(0, 0, 0, 1, 1);
    Command(command);
    EXPECT_EQ(Status(), kStatusError) << std::hex << int(command);
    EXPECT_EQ(Error(), 0x04);
  }
  Address(0, 0, 0, 1, 1);
  // Verify is not in the list, so it works on the same address where the read was aborted.
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady);
}

// EXECUTE DIAGNOSTICS goes to both drives of a channel; an abort fault on
// it aborts it on that drive, and a slave that aborts has not passed.
TEST_F(EmuFaultTest, AbortFaultAbortsExecuteDiagnostics) {
  StartWithFaults("abort 90\n");
  Command(0x90);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
  // An injected abort is recorded like an unknown command, so a host cannot tell the two apart
  // from the extended error.
  Command(0x03);
  EXPECT_EQ(Error(), 0x20) << "extended error: invalid command";
}

TEST_F(EmuFaultTest, SlaveThatAbortsDiagnosticsCountsAsFailed) {
  folder_.Write("faults.txt", "abort 90h\n");
  EmulationConfig config;
  config.Drives.push_back(EmulatedDrive("master", folder_.File("m.img")));
  EmulatedDriveConfig slave = EmulatedDrive("slave", folder_.File("s.img"));
  slave.FaultsPath = folder_.File("faults.txt");
  config.Drives.push_back(slave);
  Start(config, 0);
  Command(0x90);
  EXPECT_EQ(Status(), kStatusReady);
  // The master passed, which is code 0x01, and bit 7 reports that the slave failed: 0x80 | 0x01.
  EXPECT_EQ(Error(), 0x81);
  // The combined code is seen on the master only; once selected, the slave shows its own aborted
  // command.
  Select(1);
  EXPECT_EQ(Status(), kStatusError);
  EXPECT_EQ(Error(), 0x04);
}

TEST_F(EmuFaultTest, BusyForAGivenNumberOfStatusReadsAfterEveryCommand) {
  StartWithFaults("busy 3\n");
  for (uint8_t command : {uint8_t{0xEC}, uint8_t{0x40}}) {
    Address(0, 0, 0, 1, 1);
    Command(command);
    EXPECT_EQ(Status(), 0x80);
    // A read of the control register address counts towards the busy answers as well, so this is
    // the second of the three and the fourth read is no longer busy.
    EXPECT_EQ(ReadRegister(Drive.ControlRegister), 0x80);
    EXPECT_EQ(Status(), 0x80);
    EXPECT_NE(Status(), 0x80) << std::hex << int(command);
  }
}

TEST_F(EmuFaultTest, BusyAfterOneCommandOnly) {
  // The count comes first and the command code second, in hexadecimal: two busy answers after 40h,
  // none after ECh.
  StartWithFaults("busy 2 40\n");
  Address(0, 0, 0, 1, 1);
  Command(0xEC);
  EXPECT_EQ(Status(), kStatusData);
  ReadBytes(512);
  Command(0x40);
  EXPECT_EQ(Status(), 0x80);
  EXPECT_EQ(Status(), 0x80);
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_F(EmuFaultTest, DataRequestThatNeverComes) {
  StartWithFaults("nodrq\n");
  // These four commands have a data phase. Each ends ready with no error and no data request, so a
  // host that waits for DRQ needs a timeout of its own.
  for (uint8_t command : {uint8_t{0xEC}, uint8_t{0x20}, uint8_t{0x30}, uint8_t{0x87}}) {
    Address(0, 0, 0, 1, 1);
    Command(command);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Status(), kStatusReady) << std::hex << int(command);
    EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0, 0}));
  }
  Address(0, 0, 0, 1, 1);
  Command(0x40);
  EXPECT_EQ(Status(), kStatusReady) << "verify has no data phase";
}

TEST_F(EmuFaultTest, DataRequestWithheldForOneCommandOnly) {
  // Only command 30h loses its data request, so IDENTIFY still offers its data.
  StartWithFaults("nodrq 30\n");
  Select(0);
  Command(0xEC);
  EXPECT_EQ(Status(), kStatusData);
}

// Each access to a slow sector takes at least its time; the sectors around it
// are not held up by it.
TEST_F(EmuFaultTest, SlowSectorTakesItsTimeForVerifyReadAndWrite) {
  StartWithFaults("slow 20 3\n");  // 0/0/4
  // The steady clock is used because a change of the system time must not alter the measured span.
  auto millisecondsOf = [](auto&& access) {
    const auto start = std::chrono::steady_clock::now();
    access();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  EXPECT_GE(millisecondsOf([] {
              Address(0, 0, 0, 4, 1);
              Command(0x40);
            }),
            20.0);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_GE(millisecondsOf([] { ReadSectorsAt(0, 0, 0, 4, 1); }), 20.0);
  EXPECT_GE(millisecondsOf([] { WriteSectorsAt(0, 0, 0, 4, Pattern(9)); }), 20.0);
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 4, 1), Pattern(9));
  // A read of three sectors around it waits once, not for each sector.
  const double around = millisecondsOf([] { ReadSectorsAt(0, 0, 0, 3, 3); });
  EXPECT_GE(around, 20.0);
  // Three waits would take at least 60 ms, so staying below that shows that only LBA 3 was held
  // up.
  EXPECT_LT(around, 60.0);
}

// A slow sector's wait goes through the emulated sleep when one is given:
// whole when no key is asked, in steps of 50 ms up to the key otherwise.
std::vector<uint32_t> emulatedSleeps;
// Number of times KeyAfterQuestions still answers no. With 2 it returns false, false and then
// true, and it stays true until the count is set again.
int questionsBeforeKey = 0;
void RecordEmulatedSleep(uint32_t milliseconds) { emulatedSleeps.push_back(milliseconds); }
bool KeyAfterQuestions() { return --questionsBeforeKey < 0; }

TEST_F(EmuFaultTest, SlowSectorSleepsThroughTheEmulatedSleep) {
  StartWithFaults("slow 5000 3\nslow 70 8\n");
  // The hooks are global to the program. Clearing them in a destructor also covers an early exit,
  // so later tests do not run with this test's functions.
  struct Unhook {
    ~Unhook() {
      SetSlowSectorBreak(nullptr);
      SetEmulatedSleepForTesting(nullptr);
    }
  } unhook;
  emulatedSleeps.clear();
  SetEmulatedSleepForTesting(RecordEmulatedSleep);
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 4, 1).size(), 512u);
  // With no key function set, the 5000 ms are asked for in a single sleep, which the recorder
  // notes without waiting.
  EXPECT_EQ(emulatedSleeps, (std::vector<uint32_t>{5000}));

  emulatedSleeps.clear();
  // Two negative answers allow two steps of 50 ms, and the third question reports the key and ends
  // the wait. The read still delivers its 512 bytes.
  questionsBeforeKey = 2;
  SetSlowSectorBreak(KeyAfterQuestions);
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 4, 1).size(), 512u);
  EXPECT_EQ(emulatedSleeps, (std::vector<uint32_t>{50, 50})) << "cut at the key";
  emulatedSleeps.clear();
  questionsBeforeKey = 1000;
  // Sector 9 is LBA 8, the 70 ms one. The key function is still set, yet the wait is recorded as
  // one sleep and not as 50 + 20.
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 9, 1).size(), 512u);
  EXPECT_EQ(emulatedSleeps, (std::vector<uint32_t>{70})) << "a short wait is whole";
}

// The plan is asked once per fault, not once per sector: a walk of verifies
// meets every read fault at its own sector, going forward or back, a
// rewritten sector is clean from then on, and a verify of many sectors that
// begins among clean ones stops at the first faulty one.
TEST_F(EmuFaultTest, AWalkMeetsEveryReadFaultAtItsOwnSector) {
  StartWithFaults("unc 40\namnf 41-42\nidnf 100\nslow 7 200\n");
  struct Unhook {
    ~Unhook() { SetEmulatedSleepForTesting(nullptr); }
  } unhook;
  SetEmulatedSleepForTesting(RecordEmulatedSleep);
  // Addresses by LBA: 0xE0 sets the LBA bit for drive 0, and the address is spread over registers
  // 3, 4, 5 and the low four bits of register 6. Returns 0 for a good verify, otherwise the error
  // register.
  auto verify = [](uint32_t lba, int count) {
    WriteRegister(6, static_cast<uint8_t>(0xE0 | (lba >> 24)));
    WriteRegister(2, static_cast<uint8_t>(count));
    WriteRegister(3, static_cast<uint8_t>(lba));
    WriteRegister(4, static_cast<uint8_t>(lba >> 8));
    WriteRegister(5, static_cast<uint8_t>(lba >> 16));
    Command(0x40);
    return Status() == kStatusReady ? 0 : Error();
  };
  // The slow sector, LBA 200, is not listed because it delays the verify without failing it.
  auto expected = [](uint32_t lba) -> uint8_t {
    if (lba == 40) return 0x40;
    if (lba == 41 || lba == 42) return 0x01;
    if (lba == 100) return 0x10;
    return 0;
  };
  // Going back matters because a fault position remembered from the last verify lies on the wrong
  // side once the address falls.
  for (bool forward : {true, false}) {
    // Each direction is counted afresh, so each pass must record exactly one wait of 7 ms.
    emulatedSleeps.clear();
    for (uint32_t i = 0; i <= 260; ++i) {
      const uint32_t lba = forward ? i : 260 - i;
      EXPECT_EQ(verify(lba, 1), expected(lba)) << "LBA " << lba << (forward ? "" : " going back");
    }
    EXPECT_EQ(emulatedSleeps, (std::vector<uint32_t>{7})) << "the slow sector alone waits";
  }
  // 0/1/9 is 32 + 8 = LBA 40. Only this sector is repaired; its neighbour LBA 41 keeps its AMNF.
  WriteSectorsAt(0, 0, 1, 9, Pattern(4));  // LBA 40
  EXPECT_EQ(verify(40, 1), 0);
  EXPECT_EQ(verify(41, 1), 0x01);
  // The range covers LBA 90 to 153 and must stop at the IDNF on LBA 100.
  EXPECT_EQ(verify(90, 64), 0x10);
  EXPECT_EQ(ReadRegister(3), 100) << "the task file names the failing sector";
  // A flaky sector fails its first verify only, alone or in a range.
  StartWithFaults("once 60 70\n");
  // LBA 50 to 65 takes in sector 60 but not 70, so the fault of 70 is still unused when it is
  // verified alone below.
  EXPECT_EQ(verify(50, 16), 0x40);
  EXPECT_EQ(ReadRegister(3), 60);
  EXPECT_EQ(verify(50, 16), 0);
  EXPECT_EQ(verify(70, 1), 0x40);
  EXPECT_EQ(verify(70, 1), 0);
  // A counterfeit card's edge is met by single sectors and by a range.
  StartWithFaults("fake error 200\n");
  // LBA 150 to 189 ends below the edge at 200, while the 64 sectors verified last reach LBA 213
  // and cross it.
  EXPECT_EQ(verify(150, 40), 0);
  EXPECT_EQ(verify(199, 1), 0);
  EXPECT_EQ(verify(200, 1), 0x40);
  EXPECT_EQ(verify(150, 64), 0x40);
  EXPECT_EQ(ReadRegister(3), 200);
}

TEST_F(EmuFaultTest, AbsentDriveDoesNotAnswer) {
  StartWithFaults("absent\n");
  Select(0);
  // An absent drive reads as 0xFF, like a bus that nobody drives, and a command changes nothing.
  EXPECT_EQ(Status(), 0xFF);
  Command(0xEC);
  EXPECT_EQ(Status(), 0xFF);
}

TEST_F(EmuFaultTest, AbsentCardLeavesItsSocketEmpty) {
  folder_.Write("absent.txt", "absent\n");
  EmulationConfig config;
  EmulatedDriveConfig drive = EmulatedDrive("socket2", folder_.File("c.img"));
  drive.FaultsPath = folder_.File("absent.txt");
  config.Drives.push_back(drive);
  Start(config, 1);
  // Register access follows the socket number in Drive, so it has to point at socket 2, where the
  // absent card was configured.
  Drive.Socket = 2;
  EXPECT_EQ(Status(), 0xFF);
}

// One fault file text with the outcome expected from the parser.
struct PlanCase {
  const char* Text;
  const char* Message;  // empty: accepted
};

class EmuFaultFileTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(EmuFaultFileTest, FileIsCheckedLineByLine) {
  FaultPlan plan;
  std::string error;
  // The geometry gives 320 x 2 x 32 = 20480 sectors, against which the plan's sector addresses are
  // checked.
  const bool ok = ParseFaultPlan(GetParam().Text, "f.txt", Geometry{320, 2, 32}, plan, error);
  if (GetParam().Message[0] == '\0') {
    EXPECT_TRUE(ok) << error;
  } else {
    EXPECT_FALSE(ok);
    // Only part of the message has to match, so a case may leave out the file name and line
    // number.
    EXPECT_NE(error.find(GetParam().Message), std::string::npos) << error;
  }
}

// Several cases sit right at a limit: LBA 20480 is one past the last sector, head 2 is one past
// heads 0-1, CHS sector 0 is below the first, command 100 is hexadecimal and exceeds one byte, and
// slow times run from 1 to 60000 ms. Blank lines count in the reported line number, and a carriage
// return at the line end is accepted.
INSTANTIATE_TEST_SUITE_P(
    Plans, EmuFaultFileTest,
    ::testing::Values(PlanCase{"", ""}, PlanCase{"# only a comment\n\n   \n", ""},
                      PlanCase{"unc 1 2 3-5 0/1/32   # trailing comment\r\n", ""},
                      PlanCase{"busy 10 EC\nnodrq\nabsent\ndiagnostic 05\n", ""},
                      PlanCase{"bogus 1\n", "f.txt line 1: unknown fault \"bogus\""},
                      PlanCase{"\nunc\n", "f.txt line 2: unc needs at least one sector"},
                      PlanCase{"unc 20480\n", "beyond the drive's 20480 sectors"},
                      PlanCase{"unc 5-3\n", "not a sector number or range"},
                      PlanCase{"unc 0/2/1\n", "outside the geometry"},
                      PlanCase{"unc 0/0/0\n", "outside the geometry"},
                      PlanCase{"unc x\n", "not a sector number"},
                      PlanCase{"abort 100\n", "not a command code"},
                      PlanCase{"busy 0\n", "busy needs a count"},
                      PlanCase{"busy 5 EC 1\n", "busy needs a count"},
                      PlanCase{"absent now\n", "absent takes no arguments"},
                      PlanCase{"slow 5 10-12 0/1/1\nslow 60000 7\n", ""},
                      PlanCase{"slow 5\n", "slow needs a time in milliseconds"},
                      PlanCase{"slow 0 5\n", "slow needs a time in milliseconds"},
                      PlanCase{"slow 60001 5\n", "slow needs a time in milliseconds"},
                      PlanCase{"slow 5ms 5\n", "slow needs a time in milliseconds"},
                      PlanCase{"slow 5 20480\n", "beyond the drive's 20480 sectors"}));

TEST(EmuFaultFile, SlowSectorsKeepTheTimeOfTheirLastLine) {
  FaultPlan plan;
  std::string error;
  ASSERT_TRUE(
      ParseFaultPlan("slow 5 10-11 0/1/1\nslow 9 11\n", "f", Geometry{320, 2, 32}, plan, error))
      << error;
  // The two lines stay two entries in file order. LBA 11 is in both, since parsing does not cut it
  // out of the earlier range, and 0/1/1 becomes LBA 32.
  ASSERT_EQ(plan.Slow.size(), 2u);
  EXPECT_EQ(plan.Slow[0].Milliseconds, 5u);
  EXPECT_EQ(plan.Slow[0].Sectors.Ranges(),
            (std::vector<std::pair<uint64_t, uint64_t>>{{10, 11}, {32, 32}}));
  EXPECT_EQ(plan.Slow[1].Milliseconds, 9u);
  EXPECT_EQ(plan.Slow[1].Sectors.Ranges(), (std::vector<std::pair<uint64_t, uint64_t>>{{11, 11}}));
}

TEST(EmuFaultFile, RangesAndAddressesNameTheSameSectors) {
  FaultPlan plan;
  std::string error;
  ASSERT_TRUE(ParseFaultPlan("unc 30-33 1/0/1\nwritefail 0/1/32\n", "f", Geometry{320, 2, 32}, plan,
                             error));
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  // Ranges include both ends, and a single sector is a range of one: 1/0/1 is 2 x 32 = LBA 64, and
  // 0/1/32 is 32 + 31 = LBA 63.
  EXPECT_EQ(plan.Unc.Ranges(), (Ranges{{30, 33}, {64, 64}}));
  EXPECT_EQ(plan.WriteFail.Ranges(), (Ranges{{63, 63}}));
}

// A range costs one entry however long it is: the whole of the largest drive
// is one range, and sixty ranges of a million sectors are sixty.
TEST(EmuFaultFile, HugeRangesStayRanges) {
  // 65535 x 16 x 63 is 66059280 sectors, so the last valid LBA is 66059279.
  const Geometry largest{65535, 16, 63};
  FaultPlan plan;
  std::string error;
  ASSERT_TRUE(ParseFaultPlan("idnf 0-66059279\n", "f", largest, plan, error)) << error;
  EXPECT_EQ(plan.Idnf.RangeCount(), 1u);
  EXPECT_EQ(plan.Idnf.count(66059279), 1u);
  std::string sixty;
  // Range i starts i sectors past its million, which leaves a gap before every range after the
  // first so that they cannot join. The last one starts at 59000059, and 59000058 lies in its gap.
  for (int i = 0; i < 60; ++i) {
    sixty += "unc " + std::to_string(i * 1000000 + i) + "-" + std::to_string(i * 1000000 + 999999) +
             "\n";
  }
  ASSERT_TRUE(ParseFaultPlan(sixty, "f", largest, plan, error)) << error;
  EXPECT_EQ(plan.Unc.RangeCount(), 60u);
  EXPECT_EQ(plan.Unc.count(59000059), 1u);
  EXPECT_EQ(plan.Unc.count(59000058), 0u);
}

TEST(EmuFaultFile, ThePlanIsBoundedInRanges) {
  std::string text = "unc";
  // Taking every second LBA keeps the sectors from joining into ranges. The steps from 0 to 131072
  // give 65537 of them, one more than the limit.
  for (uint32_t lba = 0; lba <= 2 * 65536; lba += 2) {
    text += ' ';
    text += std::to_string(lba);
  }
  FaultPlan plan;
  std::string error;
  EXPECT_FALSE(ParseFaultPlan(text + "\n", "f", Geometry{65535, 16, 63}, plan, error));
  EXPECT_EQ(error, "fault file f line 1: the plan names more than 65536 separate sector ranges");
}

TEST(EmuFaultFile, AnEmptyFileIsAnEmptyPlan) {
  const std::string path = ::testing::TempDir() + "/empty-faults.txt";
  { std::ofstream create(path); }
  FaultPlan plan;
  std::string error;
  // A file of zero bytes loads without an error and injects nothing.
  EXPECT_TRUE(LoadFaultPlan(path, Geometry{320, 2, 32}, plan, error)) << error;
  EXPECT_TRUE(plan.Unc.empty() && plan.Idnf.empty() && plan.Abort.empty() && !plan.Absent);
  std::remove(path.c_str());
}

TEST(EmuFaultFile, MissingFileIsNamed) {
  FaultPlan plan;
  std::string error;
  EXPECT_FALSE(LoadFaultPlan("/nonexistent/faults.txt", Geometry{320, 2, 32}, plan, error));
  // The message ends with the system's own text for the failed open.
  EXPECT_EQ(error, "fault file /nonexistent/faults.txt: cannot open: No such file or directory");
}

TEST(EmuFaultFile, OnlyASmallRegularFileIsRead) {
  FaultPlan plan;
  std::string error;
  EXPECT_FALSE(LoadFaultPlan("/tmp", Geometry{320, 2, 32}, plan, error));
  EXPECT_EQ(error, "fault file /tmp: is not a regular file");
  // A device such as this one never reaches its end, so it must be refused by its type before
  // anything is read.
  EXPECT_FALSE(LoadFaultPlan("/dev/zero", Geometry{320, 2, 32}, plan, error));
  EXPECT_EQ(error, "fault file /dev/zero: is not a regular file");
  const std::string big = ::testing::TempDir() + "/big-faults.txt";
  {
    // The inner block closes the stream, so the whole file is on disk before its size is checked.
    std::ofstream create(big);
    // One byte over 1 MiB. The text is a single comment line, so nothing but its size can cause
    // the refusal.
    create << std::string((1 << 20) + 1, '#');
  }
  EXPECT_FALSE(LoadFaultPlan(big, Geometry{320, 2, 32}, plan, error));
  EXPECT_EQ(error, "fault file " + big +
                       ": holds 1048577 bytes, more than the 1048576 a fault file may hold");
  std::remove(big.c_str());
}

TEST(EmuFaultFile, TheExampleFileIsValid) {
  FaultPlan plan;
  std::string error;
  // The example is checked against 320/2/32, so its sectors must fit that geometry.
  EXPECT_TRUE(LoadFaultPlan(std::string(VATA_SOURCE_DIR) + "/examples/faults.txt",
                            Geometry{320, 2, 32}, plan, error))
      << error;
  // An empty file would load as well, so this makes sure the example really names faults.
  EXPECT_FALSE(plan.Unc.empty());
}

}  // namespace
}  // namespace emutest
