/*
 * Checks the drive's control commands (identify, set-up, wear level, lock and resets) by the
 * traffic they cause. A test first sets what the bus will answer, then calls the operation and
 * compares its result with the recorded port accesses, the Socket Services calls and the time
 * slept. Status values queued with ScriptStatus are read first, and the SetStatus value answers
 * from then on. The operations take their settings from the global Drive and leave results there,
 * such as the geometry and the multiple count, so a test fills in the fields it depends on before
 * the call. Access mode 0 uses the ports directly, mode 1 goes through Socket Services.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/waits.h"
#include "support/ata_fixture.h"

namespace {

using Log = std::vector<std::string>;

class AtaControlTest : public AtaTest {
 protected:
  uint8_t* Slot(int drive) { return Drive.IdentifyTable[drive]; }
  // Stores an IDENTIFY word low byte first, as the slot holds it: 980 (03D4h) in word 1 puts D4h
  // in byte 2 and 03h in byte 3.
  void SetWordIn(int drive, int word, uint16_t value) {
    Slot(drive)[2 * word] = static_cast<uint8_t>(value);
    Slot(drive)[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  }
};

// ---- Register order, in both access modes --------------------------------

struct ControlOrderCase {
  const char* name;
  // Runs after the test has set status 50h and error 00h, so a row can replace either one before
  // the command starts.
  std::function<void(AtaControlTest&)> prepare;
  std::function<uint16_t()> run;
  uint16_t result;
  // The expected accesses in compact form, where equal neighbours are folded into one entry with a
  // count such as "x2".
  Log log;
};

class AtaControlOrderTest
    : public AtaControlTest,
      public testing::WithParamInterface<std::tuple<uint8_t, ControlOrderCase>> {};

// The same log must come out in both access modes: the way to the card may change, the order of
// registers and waits may not. None of these commands sleeps when the drive answers at once.
TEST_P(AtaControlOrderTest, WritesRegistersAndWaitsInOrder) {
  const auto& [mode, c] = GetParam();
  UseAccessMode(mode);
  Drive.DriveNumber = 1;
  SetStatus(0x50);
  SetError(0x00);
  c.prepare(*this);
  EXPECT_EQ(c.run(), c.result);
  EXPECT_EQ(bus.Compact(), c.log);
  EXPECT_EQ(SleepCalls, 0);
  // Through Socket Services each bus access is carried by one call, so the two lists pair up by
  // index. BH tells the width, 02h for the 16-bit data words and 00h for bytes. The sizes are
  // asserted first because the loop indexes both lists.
  if (mode == 1) {
    ASSERT_EQ(ss.Calls.size(), bus.Accesses.size());
    for (size_t i = 0; i < ss.Calls.size(); ++i) {
      ASSERT_EQ(ss.Calls[i].BH, bus.Accesses[i].Width == 16 ? 0x02 : 0x00) << i;
    }
  }
}

// For rows that need no more than the default status and error.
void Nothing(AtaControlTest&) {}

// The drive/head byte is A0h or B0h for the drive plus the low four bits of the head: highest head
// 15 on drive 1 gives BFh, and WearLevel with head 17 gives B1h. WearLevel must see the drive busy
// before it waits for idle, hence the single scripted D0h; the next read is 50h, so its whole
// count of 60000 is left. Lock selects drive 0 (A0h) although drive 1 is current.
INSTANTIATE_TEST_SUITE_P(
    Control, AtaControlOrderTest,
    testing::Combine(
        testing::Values(0, 1),
        testing::Values(
            ControlOrderCase{"Identify",
                             [](auto& t) { t.SetStatus(0x58); },
                             [] { return IdentifyDrive(1, Drive.IdentifyTable[1]); },
                             0,
                             {"outb 1F6=B0 x2", "outb 1F7=EC", "inb 1F7=58 x2", "inw 1F0 x256"}},
            ControlOrderCase{"SetMultiple",
                             Nothing,
                             [] { return SetMultipleMode(8); },
                             0,
                             {"outb 1F2=08", "outb 1F7=C6", "inb 1F7=50"}},
            ControlOrderCase{"InitParameters",
                             Nothing,
                             [] { return InitDriveParameters(1, 15, 32); },
                             0,
                             {"outb 1F6=BF", "outb 1F2=20", "outb 1F7=91", "inb 1F7=50 x2"}},
            ControlOrderCase{"Diagnostics",
                             [](auto& t) { t.SetError(0x01); },
                             [] { return ExecuteDiagnostics(1); },
                             0x0001,
                             {"outb 1F6=B0", "outb 1F7=90", "inb 1F7=50", "inb 1F1=01"}},
            ControlOrderCase{"ExtendedError",
                             [](auto& t) { t.SetError(0x2A); },
                             [] { return RequestExtendedError(); },
                             0x002A,
                             {"outb 1F7=03", "inb 1F7=50", "inb 1F1=2A"}},
            ControlOrderCase{"WearLevel",
                             [](auto& t) { t.ScriptStatus(0xD0); },
                             [] { return WearLevel(1, 17); },
                             60000,
                             {"outb 1F6=B1", "outb 1F7=F5", "inb 1F7=D0", "inb 1F7=50"}},
            ControlOrderCase{
                "PorOption",
                Nothing,
                [] { return SetPorOption(1); },
                0,
                {"outb 1F4=74", "outb 1F3=B8", "outb 1F7=F7", "inb 1F7=50", "inb 1F1=00"}},
            ControlOrderCase{"Lock",
                             Nothing,
                             [] { return LockDrive(1); },
                             0,
                             {"outb 1F1=55", "outb 1F2=AA", "outb 1F3=5A", "outb 1F4=A5",
                              "outb 1F5=00", "outb 1F6=A0", "outb 1F7=89"}})),
    [](const auto& info) {
      // Puts the access mode in the test name, as in PortsIdentify and SocketServicesIdentify, so
      // that the two runs of a row have different names.
      return std::string(std::get<0>(info.param) == 0 ? "Ports" : "SocketServices") +
             std::get<1>(info.param).name;
    });

// ---- Fixed wait counts ----------------------------------------------------

struct ControlWaitCase {
  const char* name;
  std::function<uint16_t()> run;
  uint8_t status;
  uint16_t result;
  // Status reads made before the command gives up.
  int reads;
};

class AtaControlWaitTest : public AtaControlTest,
                           public testing::WithParamInterface<ControlWaitCase> {};

// The status never changes here, so a command ends only when its own count runs out. The number of
// reads is therefore the exact length of its wait.
TEST_P(AtaControlWaitTest, RunsOutAfterItsFixedCount) {
  const ControlWaitCase& c = GetParam();
  Drive.TimeoutCount = 3;  // none of these follow it
  SetStatus(c.status);
  SetError(0x04);
  EXPECT_EQ(c.run(), c.result);
  EXPECT_EQ(StatusReads(), c.reads);
  EXPECT_EQ(bus.Count(false, 0x1F1), 0) << "a failed idle wait does not consult the error register";
  EXPECT_EQ(SleepCalls, 0);
}

// A wait reads the status once more than its round count, so 20000 shows as 20001 reads. Status
// 51h is not busy but has the error bit set, and the idle wait does not accept it: it runs to the
// end just as with 80h. WearLevel has two waits and fails with 55AAh instead of FFFFh: with 50h
// the first wait, for busy, ends after 2001 reads; with 80h that wait takes one read and the idle
// wait 60001.
INSTANTIATE_TEST_SUITE_P(
    Control, AtaControlWaitTest,
    testing::Values(
        ControlWaitCase{"SetMultipleBusy", [] { return SetMultipleMode(8); }, 0x80, 0xFFFF, 20001},
        ControlWaitCase{"SetMultipleAborted", [] { return SetMultipleMode(8); }, 0x51, 0xFFFF,
                        20001},
        ControlWaitCase{"InitParametersBusy", [] { return InitDriveParameters(0, 1, 32); }, 0x80,
                        0xFFFF, 10001},
        ControlWaitCase{"DiagnosticsBusy", [] { return ExecuteDiagnostics(0); }, 0x80, 0xFFFF,
                        20001},
        ControlWaitCase{"DiagnosticsAborted", [] { return ExecuteDiagnostics(0); }, 0x51, 0xFFFF,
                        20001},
        ControlWaitCase{"ExtendedErrorBusy", [] { return RequestExtendedError(); }, 0x80, 0xFFFF,
                        10001},
        ControlWaitCase{"PorOptionAborted", [] { return SetPorOption(0); }, 0x51, 0xFFFF, 10001},
        ControlWaitCase{"WearLevelNeverBusy", [] { return WearLevel(0, 0); }, 0x50, 0x55AA, 2001},
        ControlWaitCase{"WearLevelNeverIdle", [] { return WearLevel(0, 0); }, 0x80, 0x55AA,
                        1 + 60001}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- IDENTIFY and geometry -----------------------------------------------

TEST_F(AtaControlTest, IdentifyFillsTheSlotWordsLowByteFirst) {
  SetStatus(0x58);
  // The data port gives 0A00h, 0A01h and so on, so the last of the 256 words is 0AFFh and must end
  // up as FFh, 0Ah in bytes 510 and 511.
  bus.CountWords(0x1F0, 0x0A00);
  EXPECT_EQ(IdentifyDrive(0, Slot(0)), ResultOk);
  EXPECT_EQ(Slot(0)[0], 0x00);
  EXPECT_EQ(Slot(0)[1], 0x0A);
  EXPECT_EQ(Slot(0)[510], 0xFF);
  EXPECT_EQ(Slot(0)[511], 0x0A);
}

struct IdentifyFailureCase {
  const char* name;
  uint8_t status;
  // Sleeps before giving up: a busy drive uses up the whole TimeoutCount, while one that is idle
  // without a data request fails without sleeping.
  int sleeps;
};

class AtaIdentifyFailureTest : public AtaControlTest,
                               public testing::WithParamInterface<IdentifyFailureCase> {};

// A failed IDENTIFY must not leave an earlier drive's data in the slot, since LoadGeometry would
// take it for this drive's geometry.
TEST_P(AtaIdentifyFailureTest, LeavesTheSlotZeroAndGeometryFollows) {
  const IdentifyFailureCase& c = GetParam();
  Drive.TimeoutCount = 20;
  SetStatus(c.status);
  SetError(0x04);
  // Filled with a nonzero byte, so the zeros found later can only come from IdentifyDrive itself.
  std::memset(Slot(1), 0xEE, kIdentifySlotSize);
  EXPECT_EQ(IdentifyDrive(1, Slot(1)), ResultTimeout);
  EXPECT_EQ(SleepCalls, c.sleeps);
  // No data word may be read from a drive that has not asked for a transfer.
  EXPECT_EQ(bus.Count(false, 0x1F0, 16), 0);
  EXPECT_EQ(bus.Count(false, 0x1F1), 0);
  for (int i = 0; i < kIdentifySlotSize; ++i) ASSERT_EQ(Slot(1)[i], 0) << i;
  LoadGeometry(1);
  EXPECT_EQ(Drive.MaxCylinder, 0);
  EXPECT_EQ(Drive.MaxHead, 0);
  EXPECT_EQ(Drive.MaxSector, 0);
}

INSTANTIATE_TEST_SUITE_P(Control, AtaIdentifyFailureTest,
                         testing::Values(IdentifyFailureCase{"StaysBusy", 0x80, 20},
                                         IdentifyFailureCase{"NoDataRequest", 0x50, 0},
                                         IdentifyFailureCase{"Aborted", 0x51, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GeometryCase {
  const char* name;
  uint16_t cylinders, heads, sectors;
  uint16_t maxCylinder;
  uint8_t maxHead, maxSector;
};

class AtaLoadGeometryTest : public AtaControlTest,
                            public testing::WithParamInterface<GeometryCase> {};

// Cylinders keep all 16 bits, heads and sectors only the low byte of their words.
TEST_P(AtaLoadGeometryTest, TakesWordOneAndTheLowBytesOfWordsThreeAndSix) {
  const GeometryCase& c = GetParam();
  SetWordIn(1, 1, c.cylinders);
  SetWordIn(1, 3, c.heads);
  SetWordIn(1, 6, c.sectors);
  LoadGeometry(1);
  EXPECT_EQ(Drive.MaxCylinder, c.maxCylinder);
  EXPECT_EQ(Drive.MaxHead, c.maxHead);
  EXPECT_EQ(Drive.MaxSector, c.maxSector);
}

// The high byte is dropped, not clamped: 0110h heads become 10h = 16, and 0120h sectors become 20h
// = 32.
INSTANTIATE_TEST_SUITE_P(
    Control, AtaLoadGeometryTest,
    testing::Values(GeometryCase{"Plain", 980, 5, 17, 980, 5, 17},
                    GeometryCase{"HeadsLowByteOnly", 980, 0x0110, 17, 980, 16, 17},
                    GeometryCase{"SectorsLowByteOnly", 0xFFFF, 2, 0x0120, 0xFFFF, 2, 0x20}),
    [](const auto& info) { return std::string(info.param.name); });

// Slot 1 holds a different cylinder count, so reading the wrong slot would show 980 instead of
// 320.
TEST_F(AtaControlTest, LoadGeometryReadsTheDrivesOwnSlotAndIgnoresOtherDrives) {
  SetWordIn(0, 1, 320);
  SetWordIn(0, 3, 2);
  SetWordIn(0, 6, 32);
  SetWordIn(1, 1, 980);
  LoadGeometry(0);
  EXPECT_EQ(Drive.MaxCylinder, 320);
  // Drive number 2 is ignored: the geometry loaded for drive 0 stays as it was.
  LoadGeometry(2);
  EXPECT_EQ(Drive.MaxCylinder, 320);
  EXPECT_EQ(Drive.MaxHead, 2);
  EXPECT_EQ(Drive.MaxSector, 32);
}

// ---- The other control commands -------------------------------------------

TEST_F(AtaControlTest, SetMultipleModeKeepsTheCountOrFallsBackToOne) {
  // An accepted count is stored as given, 0 included.
  SetStatus(0x50);
  EXPECT_EQ(SetMultipleMode(8), ResultOk);
  EXPECT_EQ(Drive.MultipleCount, 8);
  EXPECT_EQ(SetMultipleMode(0), ResultOk);
  EXPECT_EQ(Drive.MultipleCount, 0);
  // When the wait fails, the stored count becomes 1, neither the 16 asked for nor the 0 held
  // before.
  SetStatus(0x51);
  EXPECT_EQ(SetMultipleMode(16), ResultTimeout);
  EXPECT_EQ(Drive.MultipleCount, 1);
}

struct InitCase {
  const char* name;
  uint8_t drive, highestHead;
  // The status read after the wait has succeeded, and the error register that goes with it.
  uint8_t statusAfterWait, error;
  uint8_t driveHead;
  uint16_t result;
};

class AtaInitParametersTest : public AtaControlTest,
                              public testing::WithParamInterface<InitCase> {};

TEST_P(AtaInitParametersTest, SelectsHeadBitsAndReadsTheStatusOnceMore) {
  const InitCase& c = GetParam();
  // The single scripted 50h satisfies the wait; the next read gets the row's own status. An error
  // that shows up only then must still reach the result.
  ScriptStatus(0x50);
  SetStatus(c.statusAfterWait);
  SetError(c.error);
  EXPECT_EQ(InitDriveParameters(c.drive, c.highestHead, 17), c.result);
  EXPECT_EQ(bus.Accesses[0], (PortAccess{true, 0x1F6, 8, c.driveHead}));
}

// Only four head bits fit the register, so highest head 16 is sent as 0 and drive 1 gives B0h.
// With the error bit set, the result is the error register, or ResultErrorWithoutCode when that
// register reads 0, which would otherwise look like success.
INSTANTIATE_TEST_SUITE_P(
    Control, AtaInitParametersTest,
    testing::Values(InitCase{"Accepted", 0, 1, 0x50, 0x00, 0xA1, 0},
                    InitCase{"HighestHead15", 1, 15, 0x50, 0x00, 0xBF, 0},
                    InitCase{"HighestHead16", 1, 16, 0x50, 0x00, 0xB0, 0},
                    InitCase{"ErrorAfterTheWait", 0, 3, 0x51, 0x04, 0xA3, 0x0004},
                    InitCase{"ErrorWithoutCode", 0, 3, 0x51, 0x00, 0xA3, ResultErrorWithoutCode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtaControlTest, DiagnosticsGiveTheWholeErrorRegister) {
  // The status shows no error, yet the result is 0081h: the register carries the diagnostic code
  // here, so a nonzero result does not by itself mean the command failed.
  SetStatus(0x50);
  SetError(0x81);
  EXPECT_EQ(ExecuteDiagnostics(0), 0x0081);
}

struct WearCase {
  const char* name;
  // Reads that still show the drive idle before it turns busy.
  int busyReads;
  // Further busy reads during the idle wait, after the one that ended the wait for busy.
  int busyWhileIdleWaits;
  uint16_t result;
};

class AtaWearLevelTest : public AtaControlTest, public testing::WithParamInterface<WearCase> {};

// The result is 60000 less the busy reads of the idle wait: 10 of them leave 59990 and 59999 leave
// 1. With 60000 nothing is left and the result is 55AAh, the same as when the drive turns busy too
// late.
TEST_P(AtaWearLevelTest, GivesTheCountLeftOfItsIdleWait) {
  const WearCase& c = GetParam();
  ScriptStatus(0x50, c.busyReads);
  ScriptStatus(0xD0, 1 + c.busyWhileIdleWaits);
  SetStatus(0x50);
  EXPECT_EQ(WearLevel(0, 3), c.result);
}

INSTANTIATE_TEST_SUITE_P(Control, AtaWearLevelTest,
                         testing::Values(WearCase{"AtOnce", 0, 0, 60000},
                                         WearCase{"BusyLate", 1999, 0, 60000},
                                         WearCase{"BusyTooLate", 2001, 0, 0x55AA},
                                         WearCase{"BusyForAWhile", 0, 10, 59990},
                                         WearCase{"BusyLongest", 0, 59999, 1},
                                         WearCase{"NeverIdle", 0, 60000, 0x55AA}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PorCase {
  uint8_t mode;
  Log log;
};

class AtaPorOptionTest : public AtaControlTest, public testing::WithParamInterface<PorCase> {};

TEST_P(AtaPorOptionTest, WritesTheModeValueToRegisterThree) {
  SetStatus(0x50);
  SetError(0x00);
  EXPECT_EQ(SetPorOption(GetParam().mode), 0);
  EXPECT_EQ(bus.Compact(), GetParam().log);
}

// Modes 0, 1 and 2 write 78h, B8h and 38h to 1F3. Any other mode, here 3 and 255, leaves that
// register unwritten, but the command F7h is still sent.
INSTANTIATE_TEST_SUITE_P(
    Control, AtaPorOptionTest,
    testing::Values(
        PorCase{0, {"outb 1F4=74", "outb 1F3=78", "outb 1F7=F7", "inb 1F7=50", "inb 1F1=00"}},
        PorCase{1, {"outb 1F4=74", "outb 1F3=B8", "outb 1F7=F7", "inb 1F7=50", "inb 1F1=00"}},
        PorCase{2, {"outb 1F4=74", "outb 1F3=38", "outb 1F7=F7", "inb 1F7=50", "inb 1F1=00"}},
        PorCase{3, {"outb 1F4=74", "outb 1F7=F7", "inb 1F7=50", "inb 1F1=00"}},
        PorCase{255, {"outb 1F4=74", "outb 1F7=F7", "inb 1F7=50", "inb 1F1=00"}}));

// The error register is returned even though status 50h has no error bit.
TEST_F(AtaControlTest, PorOptionGivesTheErrorRegisterAfterTheWait) {
  SetStatus(0x50);
  SetError(0x04);
  EXPECT_EQ(SetPorOption(0), 0x0004);
}

struct LockCase {
  uint8_t flag;
  bool pattern;
};

class AtaLockDriveTest : public AtaControlTest, public testing::WithParamInterface<LockCase> {};

// Only flag 1 sends the pattern; 0, 2 and 255 all send zeros. The five bytes differ, so a swapped
// register would show.
TEST_P(AtaLockDriveTest, WritesPatternOrZerosThenSelectsDriveZero) {
  Drive.DriveNumber = 1;
  const uint8_t pattern[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(Drive.LockPattern, pattern, 5);
  EXPECT_EQ(LockDrive(GetParam().flag), 0);
  Log expected;
  for (int i = 0; i < 5; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "outb 1F%d=%02X", i + 1, GetParam().pattern ? pattern[i] : 0);
    expected.push_back(line);
  }
  // Drive 0 is selected although DriveNumber is 1. The full log is compared, so a status read
  // after the command would fail the test.
  expected.push_back("outb 1F6=A0");
  expected.push_back("outb 1F7=89");
  EXPECT_EQ(bus.Log(), expected) << "no status read";
}

INSTANTIATE_TEST_SUITE_P(Control, AtaLockDriveTest,
                         testing::Values(LockCase{0, false}, LockCase{1, true}, LockCase{2, false},
                                         LockCase{255, false}));

// ---- Resets ---------------------------------------------------------------

// What happened at each write to the bus: the Socket Services calls made and
// the milliseconds slept so far.
struct Moment {
  size_t calls;
  uint64_t slept;
  // Lets whole vectors of moments be compared with EXPECT_EQ.
  bool operator==(const Moment&) const = default;
};

class AtaSoftResetTest : public AtaControlTest {
 protected:
  // Notes the state at each port write. Through Socket Services the call that carries the write is
  // already in the count.
  void Watch() {
    bus.OnWrite = [this](const PortAccess&) {
      moments.push_back({ss.Calls.size(), SleptMilliseconds});
    };
  }
  // The values written to the card's configuration register at attribute address 200h, in order.
  // The check of BH leaves out the function 92h calls that do not go to attribute memory; those
  // that do must name the current adapter and socket.
  std::vector<uint8_t> ConfigWrites() const {
    std::vector<uint8_t> values;
    for (const SsRegisterBlock& call : ss.CallsOf(0x92)) {
      if (call.BH == kSsAttributeAccess) {
        EXPECT_EQ(call.DI, 0x200);
        EXPECT_EQ(call.DX, 0);
        EXPECT_EQ(call.AL, Drive.Adapter);
        EXPECT_EQ(call.BL, Drive.Socket);
        values.push_back(static_cast<uint8_t>(call.CX));
      }
    }
    return values;
  }
  std::vector<Moment> moments;
};

// The card must be in reset before SRST goes on and be released only after SRST is off, with the
// 10 ms pause between the two port writes.
TEST_F(AtaSoftResetTest, SocketServicesHoldsTheCardInResetAroundSrst) {
  UseSocketServices();
  Drive.Socket = 2;
  Watch();
  SetStatus(0x50);
  EXPECT_EQ(SoftReset(), ResultOk);
  EXPECT_EQ(bus.Log(), (Log{"outb 1FE=0C", "outb 1FE=08", "inb 1F7=50"}));
  EXPECT_EQ(ConfigWrites(), (std::vector<uint8_t>{0x80, 0x00}));
  EXPECT_TRUE(ss.CallsOf(0x80).empty()) << "start-up has already found the driver";
  // Hold (call 1), SRST on (call 2), 10 ms, SRST off (call 3), release (call 4).
  EXPECT_EQ(moments, (std::vector<Moment>{{2, 0}, {3, 10}}));
  // The four calls above and one for the status read that finds the drive ready.
  EXPECT_EQ(ss.Calls.size(), 5u);
  EXPECT_EQ(ss.Attribute[0x200], 0x00);
  EXPECT_EQ(SleepCalls, 1);
}

// Port accesses make no calls in this mode, so the three are the driver check (80h), the hold and
// the release. Both port writes see a count of 2, which puts them between hold and release.
TEST_F(AtaSoftResetTest, DirectAccessReachesTheCardWhenADriverAnswers) {
  Watch();
  SetStatus(0x50);
  EXPECT_EQ(SoftReset(), ResultOk);
  EXPECT_EQ(bus.Log(), (Log{"outb 3F6=0C", "outb 3F6=08", "inb 1F7=50"}));
  EXPECT_EQ(ss.Calls.front().AH, 0x80);
  EXPECT_EQ(ConfigWrites(), (std::vector<uint8_t>{0x80, 0x00}));
  EXPECT_EQ(moments, (std::vector<Moment>{{2, 0}, {2, 10}}));
  EXPECT_EQ(ss.Calls.size(), 3u);
}

// Without a driver the reset makes do with SRST: one check that gets no answer, no configuration
// write, and still ResultOk.
TEST_F(AtaSoftResetTest, DirectAccessSkipsTheCardQuietlyWithoutADriver) {
  ss.Installed = false;
  SetStatus(0x50);
  EXPECT_EQ(SoftReset(), ResultOk);
  EXPECT_EQ(bus.Log(), (Log{"outb 3F6=0C", "outb 3F6=08", "inb 1F7=50"}));
  ASSERT_EQ(ss.Calls.size(), 1u);
  EXPECT_EQ(ss.Calls[0].AH, 0x80);

  // The same must hold when there is no driver object at all to ask.
  SetSocketServicesDriver(nullptr);
  bus.ClearLog();
  EXPECT_EQ(SoftReset(), ResultOk);
  EXPECT_EQ(bus.Log(), (Log{"outb 3F6=0C", "outb 3F6=08", "inb 1F7=50"}));
}

struct ResetPollCase {
  const char* name;
  int busyReads;  // -1: never clears
  uint16_t result;
  int reads;
  int pollSleeps;
};

class AtaSoftResetPollTest : public AtaSoftResetTest,
                             public testing::WithParamInterface<ResetPollCase> {};

// There is one sleep between two reads, so the reads are one more than the poll sleeps. The extra
// sleep and its 10 ms are the SRST pause before polling starts.
TEST_P(AtaSoftResetPollTest, PollsBusyWithOneMillisecondSleeps) {
  const ResetPollCase& c = GetParam();
  if (c.busyReads < 0) {
    SetStatus(0x80);
  } else {
    ScriptStatus(0x80, c.busyReads);
    SetStatus(0x50);
  }
  EXPECT_EQ(SoftReset(), c.result);
  EXPECT_EQ(StatusReads(), c.reads);
  EXPECT_EQ(SleepCalls, 1 + c.pollSleeps);
  EXPECT_EQ(SleptMilliseconds, 10u + c.pollSleeps);
}

// The limit is 31000 sleeps of 1 ms, that is 31 seconds. The status is read once more after the
// last sleep, so a drive that clears just then still passes; one that stays busy gives FFFFh.
INSTANTIATE_TEST_SUITE_P(Control, AtaSoftResetPollTest,
                         testing::Values(ResetPollCase{"ClearsAtOnce", 0, 0, 1, 0},
                                         ResetPollCase{"ClearsAfterFivePolls", 5, 0, 6, 5},
                                         ResetPollCase{"ClearsAtTheLastPoll", 31000, 0, 31001,
                                                       31000},
                                         ResetPollCase{"NeverClears", -1, 0xFFFF, 31001, 31000}),
                         [](const auto& info) { return std::string(info.param.name); });

class AtaResetPortSequenceTest : public AtaControlTest,
                                 public testing::WithParamInterface<uint8_t> {};

// The sequence takes neither the I/O base nor the access mode into account: with base 170h and
// Socket Services selected it still writes to the 1F0h ports directly and makes no calls. Only the
// drive number matters, giving B0h for drive 1.
TEST_P(AtaResetPortSequenceTest, UsesTheFixedPrimaryPortsWithASecondPause) {
  UseAccessMode(GetParam());
  Drive.IoBase = 0x170;
  Drive.DriveNumber = 1;
  bus.SetWord(0x1F0, 0x1230);
  std::vector<uint64_t> sleptAtWrite;
  bus.OnWrite = [&](const PortAccess&) { sleptAtWrite.push_back(SleptMilliseconds); };
  ResetPortSequence();
  EXPECT_EQ(bus.Log(), (Log{"outb 1F6=B0", "outb 1F6=B0", "outw 1F4=FFF0", "inw 1F0=1230",
                            "outw 1F0=1235", "outw 1F0=1335", "outw 1F0=1230"}));
  // Six entries for seven accesses, since the read of 1F0 is not a write. The one pause, 1000 ms,
  // lies between writing 1335h and putting back the 1230h that was read.
  EXPECT_EQ(sleptAtWrite, (std::vector<uint64_t>{0, 0, 0, 0, 0, 1000}));
  EXPECT_TRUE(ss.Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Control, AtaResetPortSequenceTest, testing::Values(0, 1));

}  // namespace
