// Real drives through the kernel's ATA pass-through: opening the devices the
// user named, the settings changed while the program runs and given back at
// its end, and the list of the disks the kernel shows.
#pragma once

#include <string>
#include <vector>

// Opens each device (the first is drive 0, a second drive 1), refuses one in
// use or one that does not pass ATA commands, and puts the pass-through bus
// under the register layer. False with a message for the user.
bool ConnectPassThrough(const std::vector<std::string>& devices, std::string& error);
bool PassThroughConnected();
// Sets the access mode and the drive names in Tool (after ResetToolState).
void ApplyPassThroughSettings();
// Gives each device its sense format back.
void FinishPassThrough();
// --list-devices: prints the disks and returns the exit code.
int ListPassThroughDevices();
