// Real drives through the kernel's ATA pass-through: opening the devices the
// user named, the settings changed while the program runs and given back at
// its end, and the list of the disks the kernel shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/ata_pass_through.h"

// Opens each device (the first is drive 0, a second drive 1), refuses one in
// use or one that does not pass ATA commands, and puts the pass-through bus
// under the register layer. False with a message for the user.
bool ConnectPassThrough(const std::vector<std::string>& devices, std::string& error);
// The same over endpoints already open, each with the path it was opened by.
bool ConnectPassThroughEndpoints(std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints,
                                 const std::vector<std::string>& paths, std::string& error);
// Takes the pass-through bus from under the register layer (after Finish).
void DisconnectPassThrough();
bool PassThroughConnected();
// Sets the access mode and the drive names in Tool (after ResetToolState).
void ApplyPassThroughSettings();
// The lines of what the transport could not do go to standard error, when
// standard output carries data for another program (--identify).
void PassThroughNoticesToStandardError();
// Gives each device its sense format back.
void FinishPassThrough();
// --list-devices: prints the disks and returns the exit code.
int ListPassThroughDevices();
