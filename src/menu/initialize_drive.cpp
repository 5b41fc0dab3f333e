#include <cstring>
#include <string>

#include "display/banner.h"
#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/kernel_view.h"
#include "drive/transfers.h"
#include "menu/boot_record.h"
#include "menu/menu.h"
#include "menu/menu_keys.h"
#include "platform/terminal/console.h"
#include "standard/identify_words.h"

namespace {
// The highest cylinder a partition entry's CHS fields hold.
constexpr uint16_t kLastEntryCylinder = 1023;
constexpr uint8_t kWipeByte = 0xFF;

bool AskToContinue() {
  ConsoleWriteLine();
  ConsoleWriteLine("Initialize Drive ");
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine(" This step will place a default DOS Partition ");
  ConsoleWriteLine(" on the disk and wipe out the DOS Boot Area.");
  ConsoleWriteLine();
  ConsoleWriteLine(" ALL DATA ON THE DRIVE WILL BE DESTROYED ! ");
  ConsoleWrite(" Do you really want to continue (y/n) ? ");
  ReadYesNoAnswer();
  ConsoleWriteLine();
  return AnsweredYes();
}

// Geometries whose last cylinder or sector do not fit the entry's CHS fields,
// or that leave no room for the partition, are refused before anything is
// written.
bool GeometryAccepted(uint64_t lbaSectors) {
  const std::string problem =
      lbaSectors != 0 ? LbaPartitionProblem(Drive.MaxHead, Drive.MaxSector, lbaSectors)
                      : DefaultPartitionProblem(Drive.MaxCylinder, Drive.MaxHead, Drive.MaxSector);
  if (problem.empty()) return true;
  // Two lines, each within 80 columns whatever the geometry.
  ConsoleWriteLine("     Geometry " + std::to_string(Drive.MaxCylinder) + "/" +
                   std::to_string(Drive.MaxHead) + "/" + std::to_string(Drive.MaxSector) +
                   " cannot hold the default partition:");
  ConsoleWriteLine("     " + problem);
  ConsoleWriteLine("     Nothing written ");
  return false;
}

void BuildBootRecord(uint64_t lbaSectors) {
  uint8_t* record = Drive.TransferBuffer;
  std::memcpy(record, DefaultBootRecord, kBootRecordSize);
  if (lbaSectors != 0) {
    FillLbaPartitionEntry(record + kPartitionTableOffset, Drive.MaxHead, Drive.MaxSector,
                          lbaSectors);
  } else {
    FillDefaultPartitionEntry(record + kPartitionTableOffset, Drive.MaxCylinder, Drive.MaxHead,
                              Drive.MaxSector, Drive.TotalSectors);
  }
}

// One sector from the given offset of the TransferBuffer to the address.
uint16_t WriteOneSector(uint16_t cylinder, uint8_t head, int offset) {
  Drive.Cylinder = cylinder;
  Drive.Head = head;
  Drive.Sector = 1;
  Drive.SectorCount = 1;
  // In a block of the drive's multiple setting where it has one, as its
  // other PIO writes go.
  Drive.LastResult = WritePio(Drive.DriveNumber, MenuTransferArea().subspan(offset, kSectorSize), 1,
                              PioBlockSize(MenuIdentifySlot()));
  return Drive.LastResult;
}
}  // namespace

void InitializeDrive() {
  ClearScreen();
  ShowBanner();
  if (!AskToContinue()) return;

  ConsoleWrite("     Reading ID Data ");
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, MenuIdentifySlot());
  if (Drive.LastResult != 0) {
    ConsoleWriteLine("failed ");
    return;
  }
  ConsoleWriteLine();
  LoadGeometry(Drive.DriveNumber);
  Drive.TotalSectors = static_cast<uint32_t>(Drive.MaxHead) * Drive.MaxCylinder * Drive.MaxSector;
  // A card whose LBA reaches beyond its geometry is partitioned by LBA, and
  // so is one whose last cylinder does not fit the entry's 10-bit field
  // (about 0.5 to 8.4 GB): the same record, its end CHS capped at 1023.
  uint64_t lbaSectors = IdentifyLbaSectors(MenuIdentifySlot());
  if (lbaSectors <= Drive.TotalSectors) lbaSectors = 0;
  if (lbaSectors == 0 && Drive.MaxCylinder > kLastEntryCylinder + 2)
    lbaSectors = Drive.TotalSectors;
  if (!GeometryAccepted(lbaSectors)) return;

  // The drive may run in another translation (init in the interpreter); the
  // writes must land where the entry built from its own geometry points.
  Drive.LastResult = InitDriveParameters(Drive.DriveNumber, static_cast<uint8_t>(Drive.MaxHead - 1),
                                         Drive.MaxSector);
  if (Drive.LastResult != 0) {
    ConsoleWriteLine("     Set Geometry      failed");
    return;
  }

  BuildBootRecord(lbaSectors);
  if (lbaSectors > 0xFFFFFFFFull + Drive.MaxSector) {
    ConsoleWriteLine("     The partition ends at 2 TiB, the most a partition entry holds");
  }
  ConsoleWrite("     Write Partition   ");
  if (WriteOneSector(0, 0, 0) != 0) {
    ConsoleWriteLine("failed");
    return;
  }
  ConsoleWriteLine();

  ConsoleWrite("     Wipe out DOS Area ");
  std::memset(Drive.TransferBuffer + kSectorSize, kWipeByte, kSectorSize);
  if (WriteOneSector(0, 1, kSectorSize) != 0)
    ConsoleWriteLine("failed");
  else
    ConsoleWriteLine();
  // A kernel that knows the drive keeps the old table until it reads it again.
  const std::string kernel = KernelRereadsPartitionTable(Drive.DriveNumber);
  if (!kernel.empty()) ConsoleWriteLine(kernel);
}

bool InitializeDriveToSectors(uint64_t sectors, std::string& lines) {
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, MenuIdentifySlot());
  if (Drive.LastResult != 0) {
    lines = "no IDENTIFY data; nothing was written";
    return false;
  }
  LoadGeometry(Drive.DriveNumber);
  const std::string problem = LbaPartitionProblem(Drive.MaxHead, Drive.MaxSector, sectors);
  if (!problem.empty()) {
    lines = "the geometry cannot hold the partition: " + problem + "; nothing was written";
    return false;
  }
  uint8_t* record = Drive.TransferBuffer;
  std::memcpy(record, DefaultBootRecord, kBootRecordSize);
  FillLbaPartitionEntry(record + kPartitionTableOffset, Drive.MaxHead, Drive.MaxSector, sectors);
  std::memset(Drive.TransferBuffer + kSectorSize, kWipeByte, kSectorSize);
  const uint8_t lbaMode = Drive.LbaMode, incrementMode = Drive.IncrementMode;
  Drive.LbaMode = 1;
  Drive.IncrementMode = 1;
  Drive.Lba = 0;
  Drive.LastResult = WriteSectors(Drive.DriveNumber, MenuTransferArea().first(kSectorSize), 1);
  const bool recordWritten = Drive.LastResult == 0;
  if (recordWritten) {
    // Where the partition starts: cylinder 0, head 1, sector 1.
    Drive.Lba = Drive.MaxSector;
    Drive.LastResult =
        WriteSectors(Drive.DriveNumber, MenuTransferArea().subspan(kSectorSize, kSectorSize), 1);
  }
  Drive.LbaMode = lbaMode;
  Drive.IncrementMode = incrementMode;
  if (!recordWritten) {
    lines = "the boot record could not be written; nothing was changed";
    return false;
  }
  lines = "partitioned to the real edge: one partition of " +
          std::to_string(sectors - Drive.MaxSector) + " sectors, " +
          std::to_string(Drive.MaxSector) + " to " + std::to_string(sectors - 1);
  if (Drive.LastResult != 0) {
    lines += "; the DOS area could not be wiped";
    return false;
  }
  const std::string kernel = KernelRereadsPartitionTable(Drive.DriveNumber);
  if (!kernel.empty()) lines += "\n" + kernel;
  return true;
}
