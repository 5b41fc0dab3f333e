// What start-up and the end of the program do on a pass-through drive: check
// that it passes ATA commands and read its model, and switch the kernel's
// sense format to descriptor sense (D_SENSE), which returns every register
// of a failed command, and back.
#pragma once

#include <cstdint>
#include <string>

#include "access/ata_pass_through.h"
#include "access/pass_through_cdb.h"

// Sends IDENTIFY DEVICE (read only). False with a message when the device
// does not pass ATA commands or does not answer.
// multiple, when given, receives the drive's multiple count of IDENTIFY
// word 59 (0 when no setting is valid); serial its serial number.
// ATA PASS-THROUGH (16) goes first; where it is an invalid opcode, (12).
// kind, when given, receives how the device answered (Registers when an
// ATA command reached a drive); only12 whether only (12) did.
bool ProbeAtaDrive(PassThroughEndpoint& endpoint, std::string& model, std::string& error,
                   uint8_t* multiple = nullptr, std::string* serial = nullptr,
                   ReplyKind* kind = nullptr, bool* only12 = nullptr);
// Why a device whose probe answered so is not reached by ATA commands: it
// does not pass them, the kernel blocks them, or no registers come back.
// Empty for an answer that does not mean the device takes no ATA command.
std::string WhyNoAta(ReplyKind kind);

// SET MULTIPLE MODE with count; false when it did not reach the drive or the
// drive aborted it.
bool WriteMultipleCount(PassThroughEndpoint& endpoint, uint8_t count, bool only12 = false);

// D_SENSE of the control mode page (0Ah) through MODE SENSE(10) and MODE
// SELECT(10).
bool ReadDescriptorSense(PassThroughEndpoint& endpoint, bool& on);
bool WriteDescriptorSense(PassThroughEndpoint& endpoint, bool on);
