// Real drives through the kernel's ATA pass-through: opening the devices the
// user named, the settings changed while the program runs and given back at
// its end, and the list of the disks the kernel shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/ata_pass_through.h"

// A drive behind the kernel's ATA pass-through, as it was opened.
struct PassThroughDrive {
  std::string Path;        // as the user named it: /dev/sdb, /dev/sg1
  std::string Model;       // from IDENTIFY DEVICE; empty when it has none
  std::string KernelName;  // the kernel's block device: sdb
  std::string Transport;   // ata, usb, ...
  bool Only12 = false;     // the bridge passes ATA PASS-THROUGH (12) only
};

// Opens each device (the first is drive 0, a second drive 1), refuses one in
// use (held open by another process too, unless othersMayHold), and puts the
// pass-through bus under the register layer. False with a message for the
// user; false with an empty message when a device takes no ATA command (it
// does not pass them, the kernel blocks them, or no registers come back):
// WhyAtaNotUsed then tells why, for the way of SCSI block commands.
bool ConnectPassThrough(const std::vector<std::string>& devices, bool othersMayHold,
                        std::string& error);
// The same over endpoints already open, each with the path it was opened by.
bool ConnectPassThroughEndpoints(std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints,
                                 const std::vector<std::string>& paths, std::string& error);
// Why ATA commands do not reach the devices of the last connection that
// handed over, one per path given; empty when it did not hand over.
const std::vector<std::string>& WhyAtaNotUsed();
// The devices of that connection, still open, for the next way (once).
std::vector<std::unique_ptr<PassThroughEndpoint>> TakeHandedOverEndpoints();
// Where the files go that tell a later start that this program switched a
// drive's D_SENSE on (a run ended by kill -9 leaves it on); empty: none.
void SetSenseMarkerFolder(const std::string& folder);
// Takes the pass-through bus from under the register layer (after Finish).
void DisconnectPassThrough();
bool PassThroughConnected();
// A drive behind the pass-through went away while the program ran.
bool PassThroughDriveWentAway();
// Sets the access mode, the base and the words of how the drive is reached
// (the devices' names) in Tool (after ResetToolState).
void ApplyPassThroughSettings();
// The lines of what the transport could not do go to standard error, when
// standard output carries data for another program (--identify).
void PassThroughNoticesToStandardError();
// Gives each device its sense format and multiple count back, once; says
// on standard error what could not be.
void FinishPassThrough();
// --list-devices: prints the disks and returns the exit code.
int ListPassThroughDevices();
