// How --list-devices says each disk the kernel shows would be reached, read
// from sysfs alone: nothing is sent to a disk the user did not name.
#pragma once

#include <cstdint>
#include <string>

// What sysfs tells of a disk's way, for WayOfDisk.
struct DiskWayFacts {
  bool Scsi = false;             // a SCSI device is behind the block device
  bool Libata = false;           // under an ata port: libata's own disk
  bool ListsAtaPage = false;     // lists the ATA Information VPD page (89h)
  bool KernelBlocksAta = false;  // the kernel answers ATA PASS-THROUGH itself
};

// "ATA" (libata), "ATA?" (lists ATA information, not tried), "SCSI",
// "blocked by the kernel" or "block".
const char* WayOfDisk(const DiskWayFacts& facts);
DiskWayFacts DiskWayFactsOf(const std::string& name);

// Whether the usb-storage quirks text ("46f4:0001:t,abcd:0002:u", as its
// module parameter holds it) marks the reader vendor:product as unable to
// take ATA commands (the flag t): the kernel then refuses ATA PASS-THROUGH
// before the reader sees it.
bool QuirksBlockAta(const std::string& quirks, uint16_t vendor, uint16_t product);

// A slot of a reader: the LUN and how many LUNs its reader shows ("lun 1 of
// 2"), or empty for a disk that is no SCSI device.
std::string SlotOfDisk(const std::string& name);
// The reader or bridge in front of a SCSI disk as its INQUIRY data names
// it, as the kernel keeps it: vendor, product and revision, each trimmed and
// joined by one blank; empty for a disk behind libata (whose INQUIRY data
// is the kernel's own) and one that is no SCSI device.
std::string ReaderOfDisk(const std::string& name);
// "yes" or "none" for a removable medium as the kernel last saw it (a slot
// without a card has no size), "-" for a fixed disk.
std::string CardInDisk(const std::string& name);
