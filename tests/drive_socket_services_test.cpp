/*
 * Checks how the Ss calls fill the register block in Drive.Wiring.SsBlock, pass it to the
 * installed driver and unpack the answer. The fixture's driver ss answers from the fields a test
 * sets beforehand and keeps the blocks it was given in ss.Calls, so a test can check both
 * directions of a call. The block is shared state that outlives a call: registers a call does not
 * set keep what was there, which is why several tests seed it first.
 */
#include <gtest/gtest.h>

#include "drive/drive_state.h"
#include "support/ata_fixture.h"

namespace {

using AtaSsCallsTest = AtaTest;

TEST_F(AtaSsCallsTest, GetAdapterCountSetsOnlyAhAndReadsAlAndCx) {
  Drive.Wiring.SsBlock.BL = 0x12;
  Drive.Wiring.SsBlock.SI = 0x3456;
  ss.Adapters = 2;
  uint8_t adapters = 0;
  uint16_t signature = 0;
  EXPECT_EQ(SsGetAdapterCount(adapters, signature), 0);
  EXPECT_EQ(adapters, 2);
  EXPECT_EQ(signature, 0x5353);
  ASSERT_EQ(ss.Calls.size(), 1u);
  EXPECT_EQ(ss.Calls[0].AH, 0x80);
  EXPECT_EQ(ss.Calls[0].BL, 0x12) << "fields the call does not set keep their values";
  EXPECT_EQ(ss.Calls[0].SI, 0x3456);
}

TEST_F(AtaSsCallsTest, InquireAdapterPassesAdapterAndAreaAndReadsBl) {
  ss.Sockets = 4;
  uint8_t sockets = 0;
  SsInquireAdapter(0, Drive.TransferBuffer, sockets);
  EXPECT_EQ(sockets, 4);
  ASSERT_EQ(ss.Calls.size(), 1u);
  EXPECT_EQ(ss.Calls[0].AH, 0x84);
  EXPECT_EQ(ss.Calls[0].AL, 0);
  EXPECT_EQ(ss.Calls[0].EsDiArea, Drive.TransferBuffer);
}

TEST_F(AtaSsCallsTest, ReadPortGivesClForBytesAndCxForWords) {
  // The same word is answered twice so that the access width alone makes the difference: the byte
  // read takes CL, CDh, and clears the high half of value, the word read takes the whole of CX.
  ss.ReadValues = {0xABCD, 0xABCD};
  uint16_t value = 0;
  SsReadPort(1, 2, kSsByteAccess, 0x1F7, value);
  EXPECT_EQ(value, 0x00CD);
  SsReadPort(1, 2, kSsWordAccess, 0x1F0, value);
  EXPECT_EQ(value, 0xABCD);
  const SsRegisterBlock& call = ss.Calls[1];
  EXPECT_EQ(call.AH, 0x91);
  EXPECT_EQ(call.AL, 1);
  EXPECT_EQ(call.BL, 2);
  EXPECT_EQ(call.BH, 0x02);
  EXPECT_EQ(call.SI, 0x1F0);
  EXPECT_EQ(call.DX, 0);
}

TEST_F(AtaSsCallsTest, WritePortSplitsTheThirtyTwoBitPortIntoDxAndDi) {
  // Port 00030200h splits into its high word 0003h for DX and its low word 0200h for DI.
  SsWritePort(0, 1, kSsAttributeAccess, 0x00030200, 0x80);
  const SsRegisterBlock& call = ss.Calls[0];
  EXPECT_EQ(call.AH, 0x92);
  EXPECT_EQ(call.BH, 0x01);
  EXPECT_EQ(call.DX, 0x0003);
  EXPECT_EQ(call.DI, 0x0200);
}

TEST_F(AtaSsCallsTest, ByteWriteSetsClAndKeepsCh) {
  // With CH seeded as 53h, the byte write of 1ECh replaces CL only and gives 53ECh. The word write
  // after it replaces all of CX, so the seed is gone.
  Drive.Wiring.SsBlock.CX = 0x5300;
  SsWritePort(0, 1, kSsByteAccess, 0x1F7, 0x1EC);
  EXPECT_EQ(ss.Calls[0].CX, 0x53EC);
  SsWritePort(0, 1, kSsWordAccess, 0x1F0, 0x1EC);
  EXPECT_EQ(ss.Calls[1].CX, 0x01EC);
}

TEST_F(AtaSsCallsTest, StatusIsCarryInBitFifteenAndAhInTheLowByte) {
  // Carry gives 8000h and AH gives 21h, together 8021h.
  ss.Status = 0x21;
  ss.Carry = true;
  uint16_t value = 0;
  EXPECT_EQ(SsReadPort(0, 1, kSsByteAccess, 0x1F7, value), 0x8021);
  ss.Carry = false;
  ss.Status = 0;
  EXPECT_EQ(SsWritePort(0, 1, kSsByteAccess, 0x1F7, 0), 0x0000);
}

TEST_F(AtaSsCallsTest, FailedCallsStillDeliverTheirOutputs) {
  ss.Carry = true;
  ss.Status = 0x01;
  ss.ReadValues = {0x0042};
  uint16_t value = 0;
  SsReadPort(0, 1, kSsByteAccess, 0x1F7, value);
  EXPECT_EQ(value, 0x42);
}

TEST_F(AtaSsCallsTest, WithoutADriverTheBlockComesBackUnchanged) {
  // With nobody to answer, the outputs are what the block held before the call, so a plausible
  // signature and count do not prove a driver.
  SetSocketServicesDriver(nullptr);
  Drive.Wiring.SsBlock.CX = 0x5353;
  Drive.Wiring.SsBlock.AL = 3;
  uint8_t adapters = 0;
  uint16_t signature = 0;
  EXPECT_EQ(SsGetAdapterCount(adapters, signature), 0x0080) << "AH stays 80h";
  EXPECT_EQ(signature, 0x5353);
  EXPECT_EQ(adapters, 3);
}

struct PresenceCase {
  const char* name;
  bool installed;
  uint16_t signature;
  uint8_t adapters;
  bool present;
};

class AtaSsDriverPresentTest : public AtaTest, public testing::WithParamInterface<PresenceCase> {};

TEST_P(AtaSsDriverPresentTest, NeedsTheSignatureAndAnAdapter) {
  const PresenceCase& c = GetParam();
  ss.Installed = c.installed;
  ss.Signature = c.signature;
  ss.Adapters = c.adapters;
  // A stale answer of an earlier call must not pass for a driver.
  Drive.Wiring.SsBlock.CX = 0x5353;
  Drive.Wiring.SsBlock.AL = 1;
  EXPECT_EQ(SsDriverPresent(), c.present);
  // The question goes out once in the unclaimed case too, so a missing driver is found by asking
  // it.
  ASSERT_EQ(ss.Calls.size(), 1u);
  EXPECT_EQ(ss.Calls[0].AH, 0x80);
}

// The later cases each spoil one condition of the first: the adapter count, the signature or the
// driver itself.
INSTANTIATE_TEST_SUITE_P(SocketServices, AtaSsDriverPresentTest,
                         testing::Values(PresenceCase{"Answers", true, 0x5353, 1, true},
                                         PresenceCase{"NoAdapter", true, 0x5353, 0, false},
                                         PresenceCase{"WrongSignature", true, 0x5354, 1, false},
                                         PresenceCase{"Unclaimed", false, 0x5353, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
