// ATA PASS-THROUGH (16) command blocks and the decoding of what comes back:
// the sense data carries the task file, in descriptor or fixed format.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "access/ata_pass_through.h"
#include "standard/ata_protocols.h"
#include "standard/scsi_codes.h"

// The CDB of one ATA command: CK_COND set so that the registers always come
// back, T_LENGTH in the count field in 512-byte blocks. CHS addresses pass as
// written (the LBA bit of the device byte is the caller's). multipleCount is
// the block size of READ/WRITE MULTIPLE (a power of two), else ignored.
// extended sends a 48-bit command: the EXTEND bit and the registers' high
// halves.
std::vector<uint8_t> BuildAtaCdb(const AtaTaskRegisters& registers, AtaProtocol protocol,
                                 uint8_t multipleCount = 0, bool extended = false);

// The same command as ATA PASS-THROUGH (12), for a bridge that passes only
// that one: bytes 1 and 2 as they are, the registers at 3 to 9. A 48-bit
// command (the EXTEND bit) has no (12) form: empty.
std::vector<uint8_t> AtaCdb12Of(const std::vector<uint8_t>& cdb16);

enum class ReplyKind {
  Registers,    // the drive's registers came back: decode status and error
  Refused,      // the kernel refused the command (24h/00h): nothing was sent
  NotAta,       // the device does not pass ATA commands (invalid opcode 20h/00h)
  Lost,         // a timeout, a reset or a removed device ended the command
  NoRegisters,  // the reply gave no registers: the outcome is unknown
  // A UNIT ATTENTION (a medium change, a reset, a change of the LUNs behind
  // a bridge): the command was not carried out, and its sense bytes are no
  // registers.
  Changed,
};

struct DecodedReply {
  ReplyKind Kind = ReplyKind::NoRegisters;
  AtaTaskRegisters Registers;  // Features is the error register, Command the status
  bool CylinderKnown = false;  // fixed-format sense lacks the cylinder registers
  bool Extended = false;       // the high halves came back too (the EXTEND bit)
  uint8_t SenseKey = 0, Asc = 0, Ascq = 0;
};

DecodedReply DecodeReply(const PassThroughReply& reply);

// The reply's sense key, ASC and ASCQ from either sense format; false when
// there is no usable sense.
bool SenseCodes(std::span<const uint8_t> sense, uint8_t& key, uint8_t& asc, uint8_t& ascq);

// Sense bytes as the kernel builds them, for the emulated endpoint: the
// registers in an ATA Status Return descriptor (descriptor format) or in
// the fixed layout with the cylinder cut off as the kernel reports it.
// extended puts in the high halves and the EXTEND bit of a 48-bit command.
std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq,
                                     const AtaTaskRegisters* registers, bool extended = false);
std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq,
                                const AtaTaskRegisters* registers);
