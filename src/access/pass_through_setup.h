// What start-up and the end of the program do on a pass-through drive: check
// that it passes ATA commands and read its model, and switch the kernel's
// sense format to descriptor sense (D_SENSE), which returns every register
// of a failed command, and back.
#pragma once

#include <cstdint>
#include <string>

#include "access/ata_pass_through.h"

// Sends IDENTIFY DEVICE (read only). False with a message when the device
// does not pass ATA commands or does not answer.
// multiple, when given, receives the drive's multiple count of IDENTIFY
// word 59 (0 when no setting is valid); serial its serial number.
bool ProbeAtaDrive(PassThroughEndpoint& endpoint, std::string& model, std::string& error,
                   uint8_t* multiple = nullptr, std::string* serial = nullptr);

// SET MULTIPLE MODE with count; false when it did not reach the drive or the
// drive aborted it.
bool WriteMultipleCount(PassThroughEndpoint& endpoint, uint8_t count);

// D_SENSE of the control mode page (0Ah) through MODE SENSE(10) and MODE
// SELECT(10).
bool ReadDescriptorSense(PassThroughEndpoint& endpoint, bool& on);
bool WriteDescriptorSense(PassThroughEndpoint& endpoint, bool on);
