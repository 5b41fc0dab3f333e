// Drives behind a reader that takes SCSI block commands and no ATA command
// (a USB card reader, a reader the kernel blocks from ATA commands): the
// block-command bus under the register layer, the words every screen and
// the report say of the reader, and what is given back at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/ata_pass_through.h"

// Puts the devices (drive 0 and maybe 1, each with the path it was opened
// by and why ATA commands do not reach it) under the register layer. False
// with a message for the user when a device does not tell its capacity.
bool ConnectScsiReaders(std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints,
                        const std::vector<std::string>& paths, const std::vector<std::string>& why,
                        std::string& error);
void DisconnectScsiReaders();
bool ScsiReadersConnected();
// Sets the access mode, the base and the words of how the drive is reached.
void ApplyScsiReaderSettings();
// Writes the reader's cache back (SYNCHRONIZE CACHE), once; says on
// standard error what could not be.
void FinishScsiReaders();
bool ScsiReaderDriveWentAway();
