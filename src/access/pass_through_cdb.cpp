/*
 * Translates between ATA task registers and the bytes of SCSI pass-through. BuildAtaCdb packs a
 * command, and AtaCdb12Of shortens the result for the 12-byte form. DecodeReply sorts a reply by
 * transport outcome, SCSI status, sense codes and registers, in that order. DescriptorSense and
 * FixedSense write the same layouts that the decoder reads, so an offset changed on one side must
 * change on the other.
 */
#include "access/pass_through_cdb.h"

#include <algorithm>
#include <bit>

#include "standard/ata_codes.h"
#include "standard/scsi_codes.h"

namespace {
constexpr uint8_t kAtaStatusReturn = 0x09;
constexpr size_t kFixedSenseLength = 18;  // all the kernel reports of fixed sense

// Walks the descriptors for the ATA Status Return one. The high halves are written only if its
// EXTEND bit is set; on false the registers are untouched.
bool FindStatusDescriptor(std::span<const uint8_t> sense, AtaTaskRegisters& registers,
                          bool& extended) {
  if (sense.size() < 8) return false;
  // Byte 7 counts the bytes after the 8-byte header. The smaller of that and the real size bounds
  // the walk, so a reply cut short is not read past its end.
  size_t end = std::min<size_t>(sense.size(), 8u + sense[7]);
  // A descriptor's length byte leaves out its own first two bytes: length 0Ch at offset 8 puts the
  // next one at 22.
  for (size_t at = 8; at + 2 <= end; at += 2u + sense[at + 1]) {
    if (sense[at] != kAtaStatusReturn) continue;
    if (sense[at + 1] < 0x0C || at + 14 > end) return false;
    extended = (sense[at + 2] & 0x01) != 0;
    if (extended) {
      registers.HobCount = sense[at + 4];
      registers.HobSector = sense[at + 6];
      registers.HobCylinderLow = sense[at + 8];
      registers.HobCylinderHigh = sense[at + 10];
    }
    registers.Features = sense[at + 3];
    registers.Count = sense[at + 5];
    registers.Sector = sense[at + 7];
    registers.CylinderLow = sense[at + 9];
    registers.CylinderHigh = sense[at + 11];
    registers.Device = sense[at + 12];
    registers.Command = sense[at + 13];
    return true;
  }
  return false;
}

bool Refusal(uint8_t asc, uint8_t ascq) { return asc == 0x24 && ascq == 0x00; }
bool InvalidOpcode(uint8_t asc, uint8_t ascq) { return asc == 0x20 && ascq == 0x00; }
}  // namespace

std::vector<uint8_t> BuildAtaCdb(const AtaTaskRegisters& registers, AtaProtocol protocol,
                                 uint8_t multipleCount, bool extended) {
  std::vector<uint8_t> cdb(16, 0);
  cdb[0] = kScsiAtaPassThrough16;
  // The field holds the power of two, not the count: 16 has bit width 5, so 4 is stored, which
  // lands in the top three bits as 80h.
  const uint8_t multiple =
      multipleCount > 1 ? static_cast<uint8_t>(std::bit_width(multipleCount) - 1) : 0;
  cdb[1] = static_cast<uint8_t>(multiple << 5 | ProtocolField(protocol) << 1 | (extended ? 1 : 0));
  if (MovesDataIn(protocol)) {
    cdb[2] = 0x2E;  // CK_COND, T_DIR in, blocks, T_LENGTH count
  } else if (MovesDataOut(protocol)) {
    cdb[2] = 0x26;  // CK_COND, T_DIR out, blocks, T_LENGTH count
  } else {
    cdb[2] = 0x20;  // CK_COND, no data
  }
  // High halves take the odd bytes, each just before its low half. Without EXTEND they stay zero,
  // whatever old values the registers hold.
  if (extended) {
    cdb[3] = registers.HobFeatures;
    cdb[5] = registers.HobCount;
    cdb[7] = registers.HobSector;
    cdb[9] = registers.HobCylinderLow;
    cdb[11] = registers.HobCylinderHigh;
  }
  cdb[4] = registers.Features;
  cdb[6] = registers.Count;
  cdb[8] = registers.Sector;
  cdb[10] = registers.CylinderLow;
  cdb[12] = registers.CylinderHigh;
  cdb[13] = registers.Device;
  cdb[14] = registers.Command;
  return cdb;
}

// Drops the odd bytes 3 to 11, the high halves, and moves the rest together; the last two bytes
// stay zero.
std::vector<uint8_t> AtaCdb12Of(const std::vector<uint8_t>& cdb16) {
  if (cdb16.size() != 16 || (cdb16[1] & 0x01) != 0) return {};
  return {kScsiAtaPassThrough12,
          cdb16[1],
          cdb16[2],
          cdb16[4],
          cdb16[6],
          cdb16[8],
          cdb16[10],
          cdb16[12],
          cdb16[13],
          cdb16[14],
          0,
          0};
}

bool SenseCodes(std::span<const uint8_t> sense, uint8_t& key, uint8_t& asc, uint8_t& ascq) {
  if (sense.empty()) return false;
  // Bit 7 is no part of the format code: F0h is fixed format just like 70h.
  const uint8_t format = sense[0] & 0x7F;
  if ((format == 0x72 || format == 0x73) && sense.size() >= 4) {
    key = sense[1] & 0x0F;
    asc = sense[2];
    ascq = sense[3];
    return true;
  }
  // Fixed format keeps ASC and ASCQ at bytes 12 and 13, so 14 bytes are the least that will do;
  // descriptor format has all three codes within its first 4.
  if ((format == 0x70 || format == 0x71) && sense.size() >= 14) {
    key = sense[2] & 0x0F;
    asc = sense[12];
    ascq = sense[13];
    return true;
  }
  return false;
}

// Kind starts as NoRegisters, so each early return that sets nothing reports an unknown outcome,
// not a success.
DecodedReply DecodeReply(const PassThroughReply& reply) {
  DecodedReply decoded;
  if (reply.Outcome != TransportOutcome::Delivered) {
    decoded.Kind = ReplyKind::Lost;
    return decoded;
  }
  if (reply.ScsiStatus != kScsiCheckCondition) return decoded;  // no registers
  std::span<const uint8_t> sense(reply.Sense);
  if (!SenseCodes(sense, decoded.SenseKey, decoded.Asc, decoded.Ascq)) return decoded;
  // Must come before the registers are read: fixed sense of 18 bytes would otherwise pass for a
  // task file.
  if (decoded.SenseKey == kSenseUnitAttention) {
    decoded.Kind = ReplyKind::Changed;
    return decoded;
  }
  const uint8_t format = sense[0] & 0x7F;
  if (format == 0x72 || format == 0x73) {
    // The descriptor alone decides here, whatever the sense key. Without one, the codes are looked
    // at further down.
    if (FindStatusDescriptor(sense, decoded.Registers, decoded.Extended)) {
      decoded.Kind = ReplyKind::Registers;
      decoded.CylinderKnown = true;
    }
  } else if (decoded.SenseKey != kSenseIllegalRequest ||
             !(Refusal(decoded.Asc, decoded.Ascq) || InvalidOpcode(decoded.Asc, decoded.Ascq))) {
    // Fixed sense from the kernel's pass-through: error, status, device and
    // count at bytes 8 to 11, the sector at 17; the cylinder would follow at
    // 18 and 19, past the 18 bytes reported, so it stays unknown.
    if (sense.size() >= kFixedSenseLength) {
      decoded.Registers.Features = sense[8];
      decoded.Registers.Command = sense[9];
      decoded.Registers.Device = sense[10];
      decoded.Registers.Count = sense[11];
      decoded.Registers.Sector = sense[17];
      decoded.Kind = ReplyKind::Registers;
    }
  }
  // Only ILLEGAL REQUEST with 24h/00h or 20h/00h gets a kind of its own; other sense without
  // registers stays NoRegisters.
  if (decoded.Kind != ReplyKind::Registers) {
    if (decoded.SenseKey == kSenseIllegalRequest && Refusal(decoded.Asc, decoded.Ascq)) {
      decoded.Kind = ReplyKind::Refused;
    } else if (decoded.SenseKey == kSenseIllegalRequest &&
               InvalidOpcode(decoded.Asc, decoded.Ascq)) {
      decoded.Kind = ReplyKind::NotAta;
    }
    return decoded;
  }
  // An ABORTED COMMAND whose registers show neither an error nor a data
  // request is the kernel's own abort after a timeout and a reset: status
  // 40h or all zeros, the command's outcome unknown. DRQ with ERR clear is
  // the AHCI report of a good data-in command and stays a success.
  const uint8_t status = decoded.Registers.Command;
  // Status 40h has none of the three bits and becomes Lost; 51h has ERR and stays a drive error;
  // 58h has DRQ and stays a success.
  if (decoded.SenseKey == kSenseAbortedCommand &&
      (status & (StatusERR | StatusDF | StatusDRQ)) == 0) {
    decoded.Kind = ReplyKind::Lost;
  }
  return decoded;
}

std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq,
                                     const AtaTaskRegisters* registers, bool extended) {
  std::vector<uint8_t> sense(8, 0);
  sense[0] = 0x72;
  sense[1] = key;
  sense[2] = asc;
  sense[3] = ascq;
  if (registers == nullptr) return sense;
  // One descriptor of 14 bytes follows the header, 22 in all. Its own length at byte 9 is 0Ch, as
  // it leaves out the type and length bytes.
  sense[7] = 14;
  sense.resize(22, 0);
  sense[8] = kAtaStatusReturn;
  sense[9] = 0x0C;
  if (extended) {
    sense[10] = 0x01;
    sense[12] = registers->HobCount;
    sense[14] = registers->HobSector;
    sense[16] = registers->HobCylinderLow;
    sense[18] = registers->HobCylinderHigh;
  }
  sense[11] = registers->Features;
  sense[13] = registers->Count;
  sense[15] = registers->Sector;
  sense[17] = registers->CylinderLow;
  sense[19] = registers->CylinderHigh;
  sense[20] = registers->Device;
  sense[21] = registers->Command;
  return sense;
}

std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq,
                                const AtaTaskRegisters* registers) {
  std::vector<uint8_t> sense(kFixedSenseLength, 0);
  sense[0] = 0x70;
  sense[2] = key;
  // Counts the bytes after this one: 18 in all less the first 8.
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  // Without registers these bytes stay zero, yet DecodeReply still takes them for registers unless
  // the key and codes mark a refusal, an invalid opcode or a UNIT ATTENTION.
  if (registers != nullptr) {
    sense[8] = registers->Features;
    sense[9] = registers->Command;
    sense[10] = registers->Device;
    sense[11] = registers->Count;
    sense[17] = registers->Sector;
  }
  return sense;
}
