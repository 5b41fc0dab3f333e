/*
 * Runs the ATA status waits, the failure code and the step to the next sector address against a
 * bus that records its accesses. Each parameterized test loads a status sequence or drive settings
 * from its table row, makes one call, then compares the result with the row. The number of bus
 * reads is checked as strictly as the result, because on real hardware a status read is a visible
 * access. The address step works on the drive's settings alone and must leave the bus untouched.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drive/drive_state.h"
#include "drive/waits.h"
#include "support/ata_fixture.h"

namespace {

// A status sequence: `busyReads` reads of `first`, then `then` for good.
struct StatusScript {
  // Rows with `firstReads` 0 give `first` and `then` the same value, so the status is constant
  // from the start.
  uint8_t first;
  int firstReads;
  uint8_t then;
};

// `reads` counts the polls of the loop plus one further read that decides the result, so it is at
// least 2. `sleeps` equals the number of busy polls, limited by `count`.
struct NotBusyCase {
  const char* name;
  StatusScript status;
  int32_t count;
  bool result;
  int reads;
  int sleeps;
};

class AtaWaitNotBusyTest : public AtaTest, public testing::WithParamInterface<NotBusyCase> {};

TEST_P(AtaWaitNotBusyTest, PollsSleepsAndDecidesOnTheFinalRead) {
  const NotBusyCase& c = GetParam();
  ScriptStatus(c.status.first, c.status.firstReads);
  SetStatus(c.status.then);
  EXPECT_EQ(WaitNotBusy(c.count), c.result);
  EXPECT_EQ(StatusReads(), c.reads);
  EXPECT_EQ(SleepCalls, c.sleeps);
  // Equal numbers of calls and milliseconds mean that each sleep lasts 1 ms, which makes `count` a
  // timeout in milliseconds.
  EXPECT_EQ(SleptMilliseconds, static_cast<uint64_t>(c.sleeps));
  // `StatusReads()` already equals `c.reads`, so an equal total leaves no room for an access to
  // another register.
  EXPECT_EQ(bus.Accesses.size(), static_cast<size_t>(c.reads)) << "only status reads";
}

// In BusyThreeReads the polls see 80h three times and sleep after each, the fourth sees 58h and
// ends the loop, and the fifth read decides: 5 reads, 3 sleeps. When the count runs out, the final
// read still decides: 88h has the data request bit (08h) and no error bit (01h), so the result is
// true although the drive is busy. A count of 5 allows 6 polls and 5 sleeps, and a zero or
// negative count allows one poll without a sleep.
INSTANTIATE_TEST_SUITE_P(
    Waits, AtaWaitNotBusyTest,
    testing::Values(NotBusyCase{"DataRequestAtOnce", {0x58, 0, 0x58}, 20000, true, 2, 0},
                    NotBusyCase{"NoDataRequest", {0x50, 0, 0x50}, 20000, false, 2, 0},
                    NotBusyCase{"Error", {0x51, 0, 0x51}, 20000, false, 2, 0},
                    NotBusyCase{"DataRequestWithError", {0x59, 0, 0x59}, 20000, false, 2, 0},
                    NotBusyCase{"BusyThreeReads", {0x80, 3, 0x58}, 10, true, 5, 3},
                    NotBusyCase{"BusyThenError", {0x80, 2, 0x51}, 10, false, 4, 2},
                    NotBusyCase{"RunsOutWithBusyAndDrq", {0x88, 0, 0x88}, 5, true, 7, 5},
                    NotBusyCase{"RunsOutBusy", {0x80, 0, 0x80}, 5, false, 7, 5},
                    NotBusyCase{"CountZeroNoDelay", {0x80, 0, 0x80}, 0, false, 2, 0},
                    NotBusyCase{"NegativeCountNoDelay", {0x88, 0, 0x88}, -3, true, 2, 0},
                    NotBusyCase{"ClearsOnLastAllowedPoll", {0x80, 5, 0x58}, 5, true, 7, 5}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Which { Ready, Idle, Busy };

// `result` is the count minus the reads that did not match, so a positive value means success and
// 0 means that the count ran out.
struct SpinCase {
  const char* name;
  Which wait;
  StatusScript status;
  int32_t count;
  int32_t result;
  int reads;
};

class AtaSpinWaitTest : public AtaTest, public testing::WithParamInterface<SpinCase> {};

// One body serves the three waits, since they share the same counting and differ only in the
// status they accept.
TEST_P(AtaSpinWaitTest, ReturnsTheCountLeftAfterItsReads) {
  const SpinCase& c = GetParam();
  ScriptStatus(c.status.first, c.status.firstReads);
  SetStatus(c.status.then);
  int32_t left = 0;
  switch (c.wait) {
    case Which::Ready:
      left = WaitReady(c.count);
      break;
    case Which::Idle:
      left = WaitIdle(c.count);
      break;
    case Which::Busy:
      left = WaitBusy(c.count);
      break;
  }
  EXPECT_EQ(left, c.result);
  EXPECT_EQ(StatusReads(), c.reads);
  EXPECT_EQ(SleepCalls, 0) << "the spinning waits never sleep";
}

// IdleAfterTwoBusy starts with 5, loses 2 to the busy reads and returns 3 on the third read. A
// count of 3 allows 4 reads, but a match on the fourth returns 0, the same as a timeout. A zero or
// negative count gives one read and comes back unchanged. IdleLongCount must return 65536, whose
// low 16 bits are zero, so a count cut to 16 bits would look like a timeout. Ready needs the 40h
// bit, which Idle does without: 10h satisfies Idle but runs out in Ready.
INSTANTIATE_TEST_SUITE_P(
    Waits, AtaSpinWaitTest,
    testing::Values(SpinCase{"IdleOn50", Which::Idle, {0x50, 0, 0x50}, 5, 5, 1},
                    SpinCase{"IdleOn58", Which::Idle, {0x58, 0, 0x58}, 5, 5, 1},
                    SpinCase{"IdleWithoutDrdy", Which::Idle, {0x10, 0, 0x10}, 3, 3, 1},
                    SpinCase{"IdleOnErrorRunsOut", Which::Idle, {0x51, 0, 0x51}, 5, 0, 6},
                    SpinCase{"IdleAfterTwoBusy", Which::Idle, {0x80, 2, 0x50}, 5, 3, 3},
                    SpinCase{"IdleCountZero", Which::Idle, {0x50, 0, 0x50}, 0, 0, 1},
                    SpinCase{"IdleNegativeCount", Which::Idle, {0x80, 0, 0x80}, -4, -4, 1},
                    SpinCase{"IdleLastReadDoesNotCount", Which::Idle, {0x80, 3, 0x50}, 3, 0, 4},
                    SpinCase{"IdleSucceedsAtLeftOne", Which::Idle, {0x80, 2, 0x50}, 3, 1, 3},
                    SpinCase{"IdleLongCount", Which::Idle, {0x80, 4464, 0x50}, 70000, 65536, 4465},
                    SpinCase{"ReadyOn50", Which::Ready, {0x50, 0, 0x50}, 5, 5, 1},
                    SpinCase{"ReadyOn58", Which::Ready, {0x58, 0, 0x58}, 5, 5, 1},
                    SpinCase{"ReadyOnErrorRunsOut", Which::Ready, {0x51, 0, 0x51}, 5, 0, 6},
                    SpinCase{"ReadyWithoutDrdyRunsOut", Which::Ready, {0x10, 0, 0x10}, 3, 0, 4},
                    SpinCase{"ReadyWhileBusyAndDrdy", Which::Ready, {0xC0, 1, 0x40}, 3, 2, 2},
                    SpinCase{"BusyAtOnce", Which::Busy, {0x80, 0, 0x80}, 2000, 2000, 1},
                    SpinCase{"BusyAfterTwoReads", Which::Busy, {0x50, 2, 0xD0}, 5, 3, 3},
                    SpinCase{"BusyNeverSeen", Which::Busy, {0x50, 0, 0x50}, 3, 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// `errorReads` tells whether the error register is consulted at all: once if the status has the
// error bit, otherwise not.
struct FailureCase {
  const char* name;
  uint8_t status;
  uint8_t error;
  uint16_t result;
  int errorReads;
};

class AtaFailureResultTest : public AtaTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(AtaFailureResultTest, GivesTheErrorRegisterOrTimeout) {
  const FailureCase& c = GetParam();
  SetStatus(c.status);
  SetError(c.error);
  EXPECT_EQ(FailureResult(), c.result);
  EXPECT_EQ(StatusReads(), 1);
  EXPECT_EQ(bus.Count(false, Port(RegError)), c.errorReads);
}

// An error code is widened to 16 bits, so FFh becomes 00FFh and stays distinct from the timeout
// value FFFFh. An error bit with a zero code gives 0100h, because 0 would read as success. The
// error bit counts even with the busy bit set, as status FFh shows.
INSTANTIATE_TEST_SUITE_P(Waits, AtaFailureResultTest,
                         testing::Values(FailureCase{"Aborted", 0x51, 0x04, 0x0004, 1},
                                         FailureCase{"Uncorrectable", 0x01, 0x40, 0x0040, 1},
                                         FailureCase{"ErrorRegisterFF", 0x51, 0xFF, 0x00FF, 1},
                                         FailureCase{"ErrorWithoutCodeIsNotSuccess", 0x51, 0x00,
                                                     0x0100, 1},
                                         FailureCase{"NoErrTimesOut", 0x50, 0x04, 0xFFFF, 0},
                                         FailureCase{"BusyTimesOut", 0x80, 0x40, 0xFFFF, 0},
                                         FailureCase{"EmptyChannelReadsFF", 0xFF, 0xFF, 0x00FF, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Address {
  uint16_t cylinder;
  uint8_t head;
  uint8_t sector;
  // Needed by `EXPECT_EQ`, both for single addresses and for the vectors in the walk test.
  bool operator==(const Address&) const = default;
};

// The casts matter: `uint8_t` values would be streamed as characters instead of numbers.
void PrintTo(const Address& a, std::ostream* out) {
  *out << "(" << a.cylinder << ", " << int(a.head) << ", " << int(a.sector) << ")";
}

struct AdvanceCase {
  const char* name;
  uint8_t incrementMode;
  uint8_t maxHead;
  uint8_t maxSector;
  Address from;
  Address to;
};

class AtaAdvanceAddressTest : public AtaTest, public testing::WithParamInterface<AdvanceCase> {};

TEST_P(AtaAdvanceAddressTest, StepsOneSectorWithItsWraps) {
  const AdvanceCase& c = GetParam();
  Drive.IncrementMode = c.incrementMode;
  Drive.MaxHead = c.maxHead;
  Drive.MaxSector = c.maxSector;
  Address a = c.from;
  AdvanceAddress(a.cylinder, a.head, a.sector);
  EXPECT_EQ(a, c.to);
  EXPECT_TRUE(bus.Accesses.empty());
}

// Sectors run from 1 to `MaxSector`, and `MaxHead` is a number of heads, so with 2 the heads are 0
// and 1. Both limits act only when met exactly; values above them climb on and wrap as bytes. With
// `MaxSector` 0, sector 0 meets the limit and moves the head, while 255 just wraps to 0. Head 255
// wraps to 0 and moves the cylinder if `MaxHead` is 0, but not if it is 2.
INSTANTIATE_TEST_SUITE_P(
    Waits, AtaAdvanceAddressTest,
    testing::Values(
        AdvanceCase{"NextSector", 1, 2, 32, {0, 0, 31}, {0, 0, 32}},
        AdvanceCase{"NextHead", 1, 2, 32, {0, 0, 32}, {0, 1, 1}},
        AdvanceCase{"NextCylinder", 1, 2, 32, {0, 1, 32}, {1, 0, 1}},
        AdvanceCase{"CylinderWraps", 1, 2, 32, {65535, 1, 32}, {0, 0, 1}},
        AdvanceCase{"IncrementOff", 0, 2, 32, {0, 1, 32}, {0, 1, 32}},
        AdvanceCase{"IncrementTwoIsOff", 2, 2, 32, {7, 0, 5}, {7, 0, 5}},
        AdvanceCase{"MaxSector255Reaches255", 1, 2, 255, {3, 1, 254}, {3, 1, 255}},
        AdvanceCase{"MaxSector255NextHead", 1, 2, 255, {3, 0, 255}, {3, 1, 1}},
        AdvanceCase{"MaxSector255NextCylinder", 1, 2, 255, {3, 1, 255}, {4, 0, 1}},
        AdvanceCase{"MaxSector255ZeroToOne", 1, 2, 255, {3, 1, 0}, {3, 1, 1}},
        AdvanceCase{"MaxSector0ClimbsTo255", 1, 2, 0, {0, 0, 254}, {0, 0, 255}},
        AdvanceCase{"MaxSector0WrapsToZero", 1, 2, 0, {0, 0, 255}, {0, 0, 0}},
        AdvanceCase{"MaxSector0ZeroToOneMovesHead", 1, 2, 0, {0, 0, 0}, {0, 1, 1}},
        AdvanceCase{"MaxHead0HeadClimbs", 1, 0, 32, {4, 6, 32}, {4, 7, 1}},
        AdvanceCase{"MaxHead0HeadWrapsAndMovesCylinder", 1, 0, 32, {4, 255, 32}, {5, 0, 1}},
        AdvanceCase{"HeadAboveMaxClimbs", 1, 2, 32, {4, 3, 32}, {4, 4, 1}},
        AdvanceCase{"HeadAboveMaxWrapsWithoutCylinder", 1, 2, 32, {4, 255, 32}, {4, 0, 1}},
        AdvanceCase{"SectorAboveMaxClimbs", 1, 2, 32, {4, 0, 40}, {4, 0, 41}}),
    [](const auto& info) { return std::string(info.param.name); });

using AtaAddressWalkTest = AtaTest;

TEST_F(AtaAddressWalkTest, HeadAboveMaxHeadClimbsThroughZeroToMaxHead) {
  Drive.MaxHead = 2;
  // With one sector per track every step moves the head.
  Drive.MaxSector = 1;
  Address a{9, 254, 1};
  std::vector<Address> seen;
  for (int i = 0; i < 4; ++i) {
    AdvanceAddress(a.cylinder, a.head, a.sector);
    seen.push_back(a);
  }
  // Head 255 wraps to 0 within cylinder 9, since 0 is not the limit; only the step from head 1
  // reaches 2 and moves to cylinder 10.
  EXPECT_EQ(seen, (std::vector<Address>{{9, 255, 1}, {9, 0, 1}, {9, 1, 1}, {10, 0, 1}}));
}

}  // namespace
