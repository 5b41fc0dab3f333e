// The ATA PASS-THROUGH command block and the decoding of replies, from byte
// strings as the kernel returns them.
#include <gtest/gtest.h>

#include <vector>

#include "access/pass_through_cdb.h"

namespace {

// Checks the pass-through's byte formats without a device: registers packed into a 16-byte command
// block, and sense bytes decoded into registers and a verdict on the reply. The helper here wraps
// sense bytes as a delivered reply with CHECK CONDITION, the state in which a device hands back
// sense data. The table-driven test feeds it recorded bytes, while a later test feeds it sense
// from the program's own builders and expects the registers back. The last test covers the command
// table that gives each opcode its protocol and data length.
PassThroughReply Checked(std::vector<uint8_t> sense) {
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  reply.Sense = std::move(sense);
  return reply;
}

// One reply and what decoding must make of it. Error and Status are compared with Features and
// Command, the fields that carry them in returned registers. The zeros in rows of a kind without
// registers are fillers and are not compared.
struct SenseCase {
  const char* Name;
  std::vector<uint8_t> Sense;
  ReplyKind Kind;
  uint8_t Error, Status, Count, Sector, CylinderLow, CylinderHigh;
  bool CylinderKnown;
};

class SenseDecodeTest : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseDecodeTest, RegistersAndKind) {
  const SenseCase& c = GetParam();
  const DecodedReply decoded = DecodeReply(Checked(c.Sense));
  EXPECT_EQ(decoded.Kind, c.Kind);
  // Lost is compared too, because a reply can carry registers and still leave the outcome unknown,
  // as the timeout row does with status 40h.
  if (c.Kind != ReplyKind::Registers && c.Kind != ReplyKind::Lost) return;
  EXPECT_EQ(decoded.Registers.Features, c.Error);
  EXPECT_EQ(decoded.Registers.Command, c.Status);
  EXPECT_EQ(decoded.Registers.Count, c.Count);
  EXPECT_EQ(decoded.Registers.Sector, c.Sector);
  EXPECT_EQ(decoded.CylinderKnown, c.CylinderKnown);
  // Where the cylinder is not known, the table's zeros say nothing about what the decoder leaves
  // in those fields.
  if (c.CylinderKnown) {
    EXPECT_EQ(decoded.Registers.CylinderLow, c.CylinderLow);
    EXPECT_EQ(decoded.Registers.CylinderHigh, c.CylinderHigh);
  }
}

// Descriptor sense (72h) has the key in byte 1 and a 09h descriptor from byte 8: error in byte 11,
// count 13, sector 15, cylinder 17 and 19, device 20, status 21. Fixed sense (70h) has the key in
// byte 2, error, status, device and count in bytes 8 to 11 and the sector in byte 17; the
// truncated row ends after the status. The key alone does not settle the kind: ABORTED COMMAND
// (0Bh) is Registers with status 58h but Lost with 40h, and ILLEGAL REQUEST (05h) is Refused with
// code 24h but NotAta with 20h. The names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Recorded, SenseDecodeTest,
    ::testing::Values(
        // READ SECTORS of 1 at 0/0/1, CK_COND: RECOVERED ERROR 00h/1Dh, the
        // address after the sector moved, count 0.
        SenseCase{"DescriptorSuccess",
                  {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x50},
                  ReplyKind::Registers,
                  0x00,
                  0x50,
                  0x00,
                  0x02,
                  0x00,
                  0x00,
                  true},
        // READ of 4 at cylinder 0102h sector 5 aborted at sector 7: two sectors
        // left, the registers at the failing sector.
        SenseCase{"DescriptorAbortAtFailingSector",
                  {0x72, 0x0B, 0x00, 0x00, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
                   0x04, 0x00, 0x02, 0x00, 0x07, 0x00, 0x02, 0x00, 0x01, 0xA3, 0x41},
                  ReplyKind::Registers,
                  0x04,
                  0x41,
                  0x02,
                  0x07,
                  0x02,
                  0x01,
                  true},
        // The same abort with D_SENSE=0: the cylinder is not in the 18 bytes.
        SenseCase{"FixedAbortLacksCylinder",
                  {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04, 0x41, 0xA3, 0x02, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x07},
                  ReplyKind::Registers,
                  0x04,
                  0x41,
                  0x02,
                  0x07,
                  0,
                  0,
                  false},
        // AHCI: a good PIO data-in as ABORTED COMMAND with DRQ set, ERR clear.
        SenseCase{"AhciStatus58IsSuccess",
                  {0x72, 0x0B, 0x00, 0x00, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x40, 0x58},
                  ReplyKind::Registers,
                  0x00,
                  0x58,
                  0x00,
                  0x02,
                  0x00,
                  0x00,
                  true},
        SenseCase{"FixedAhciStatus58IsSuccess",
                  {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x58, 0x40, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x02},
                  ReplyKind::Registers,
                  0x00,
                  0x58,
                  0x00,
                  0x02,
                  0,
                  0,
                  false},
        // libata's refusal of a reset protocol: ILLEGAL REQUEST 24h/00h with a
        // field pointer, no registers.
        SenseCase{"KernelRefusal",
                  {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x24,
                   0x00, 0x00, 0xC0, 0x00, 0x01},
                  ReplyKind::Refused,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  false},
        SenseCase{"DescriptorRefusal",
                  {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0x00},
                  ReplyKind::Refused,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  false},
        // usb-storage: invalid opcode for ATA PASS-THROUGH.
        SenseCase{"UsbInvalidOpcode",
                  {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x20,
                   0x00, 0x00, 0x00, 0x00, 0x00},
                  ReplyKind::NotAta,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  false},
        // After a timeout the kernel resets and reports ABORTED COMMAND with
        // status 40h: the command's outcome is unknown, never a success.
        SenseCase{"KernelTimeoutAbort",
                  {0x72, 0x0B, 0x00, 0x00, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40},
                  ReplyKind::Lost,
                  0x00,
                  0x40,
                  0,
                  0,
                  0,
                  0,
                  true},
        // Descriptor sense without the ATA Status Return descriptor.
        SenseCase{"DescriptorWithoutRegisters",
                  {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x00},
                  ReplyKind::NoRegisters,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  false},
        SenseCase{"TruncatedFixedSense",
                  {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04, 0x41},
                  ReplyKind::NoRegisters,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  false}),
    [](const ::testing::TestParamInfo<SenseCase>& info) { return info.param.Name; });

// The command blocks ask for the registers back through CK_COND, so GOOD with no sense gets a kind
// of its own: the command was delivered, but its ATA status is not known.
TEST(PassThroughReplyTest, GoodStatusWithoutSenseHasNoRegisters) {
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiGood;
  EXPECT_EQ(DecodeReply(reply).Kind, ReplyKind::NoRegisters);
}

// Nothing but the outcome is set, so it must decide the kind without a SCSI status or sense bytes.
TEST(PassThroughReplyTest, TransportFailuresAreLost) {
  for (TransportOutcome outcome :
       {TransportOutcome::TimedOut, TransportOutcome::NoDevice, TransportOutcome::Failed}) {
    PassThroughReply reply;
    reply.Outcome = outcome;
    EXPECT_EQ(DecodeReply(reply).Kind, ReplyKind::Lost);
  }
}

// The initialiser runs Features, Count, Sector, CylinderLow, CylinderHigh, Device, Command. Byte 1
// is the protocol shifted left once, plus the multiple count in its top three bits: blocks of 8 =
// 2^3 sectors give 3 << 5 | 08h = 68h.
TEST(PassThroughCdbTest, ByteTwoByProtocolAndChsPassesUnchanged) {
  AtaTaskRegisters registers{0x11, 0x03, 0x03, 0x02, 0x01, 0xA2, 0x20};
  const std::vector<uint8_t> in = BuildAtaCdb(registers, AtaProtocol::PioDataIn);
  // 2Eh is CK_COND (20h), data from the device (08h), length in blocks (04h) and length taken from
  // the count field (02h). Data-out drops 08h, giving 26h; a command without data keeps CK_COND
  // alone, 20h. The zeros between the registers are the unused high halves.
  EXPECT_EQ(in, (std::vector<uint8_t>{0x85, 0x08, 0x2E, 0, 0x11, 0, 0x03, 0, 0x03, 0, 0x02, 0, 0x01,
                                      0xA2, 0x20, 0}));
  EXPECT_EQ(BuildAtaCdb(registers, AtaProtocol::PioDataOut)[1], 0x0A);
  EXPECT_EQ(BuildAtaCdb(registers, AtaProtocol::PioDataOut)[2], 0x26);
  EXPECT_EQ(BuildAtaCdb(registers, AtaProtocol::NonData)[1], 0x06);
  EXPECT_EQ(BuildAtaCdb(registers, AtaProtocol::NonData)[2], 0x20);
  // READ MULTIPLE with blocks of 8 sectors: MULTIPLE_COUNT 3.
  EXPECT_EQ(BuildAtaCdb(registers, AtaProtocol::PioDataIn, 8)[1], 0x68);
}

// Both builders get the same registers, with cylinder 1234h. The descriptor form must return it;
// the fixed form must report it as unknown rather than pass off a made-up one.
TEST(PassThroughCdbTest, SenseWeBuildDecodesBack) {
  AtaTaskRegisters registers{0x40, 0x01, 0x09, 0x34, 0x12, 0xA1, 0x51};
  DecodedReply descriptor = DecodeReply(Checked(DescriptorSense(0x03, 0x11, 0x04, &registers)));
  ASSERT_EQ(descriptor.Kind, ReplyKind::Registers);
  EXPECT_EQ(descriptor.Registers.CylinderHigh, 0x12);
  EXPECT_EQ(descriptor.Registers.Device, 0xA1);
  DecodedReply fixed = DecodeReply(Checked(FixedSense(0x03, 0x11, 0x04, &registers)));
  ASSERT_EQ(fixed.Kind, ReplyKind::Registers);
  EXPECT_FALSE(fixed.CylinderKnown);
  EXPECT_EQ(fixed.Registers.Features, 0x40);
  EXPECT_EQ(fixed.Registers.Sector, 0x09);
}

TEST(AtaProtocolTableTest, DataLengths) {
  struct Case {
    uint8_t Code, Count;
    AtaProtocol Protocol;
    uint32_t Bytes;
  };
  // The count is in sectors of 512 bytes, and 0 stands for 256: 256 * 512 = 131072. It does not
  // set the length of ECh and 50h, which move one sector whatever it holds (7 and 32 here), nor of
  // 40h, which checks 9 sectors but transfers none.
  for (const Case& c :
       {Case{0x20, 3, AtaProtocol::PioDataIn, 1536}, Case{0x20, 0, AtaProtocol::PioDataIn, 131072},
        Case{0x30, 1, AtaProtocol::PioDataOut, 512}, Case{0xEC, 7, AtaProtocol::PioDataIn, 512},
        Case{0x40, 9, AtaProtocol::NonData, 0}, Case{0x90, 0, AtaProtocol::NonData, 0},
        Case{0x50, 32, AtaProtocol::PioDataOut, 512},
        Case{0xC5, 2, AtaProtocol::PioDataOut, 1024}}) {
    const AtaCommandProtocol* command = FindAtaCommand(c.Code);
    // An opcode missing from the table comes back as null, so the test must stop here before the
    // pointer is used. The int cast prints the code as a number, not a character.
    ASSERT_NE(command, nullptr) << int(c.Code);
    EXPECT_EQ(command->Protocol, c.Protocol) << int(c.Code);
    EXPECT_EQ(DataBytes(*command, c.Count), c.Bytes) << int(c.Code);
  }
  EXPECT_EQ(FindAtaCommand(0x08), nullptr);  // DEVICE RESET: not through the pass-through
}

}  // namespace
