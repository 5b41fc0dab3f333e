// The operator's front end.
#pragma once

#include <cstdint>
#include <span>
#include <string>

void MainMenu();
void SurfaceTest();
void InitializeDrive();
// Initialization without questions for a card that stores fewer sectors
// than it announces: the boot record with one partition by LBA over its
// first sectors only, and the DOS area wiped, both written by LBA. The
// lines for the user (the partition, the kernel's view), or, with false,
// why nothing or not all was written.
bool InitializeDriveToSectors(uint64_t sectors, std::string& lines);
// How many surface tests have begun their walk, which counts the sectors down
// in LoopCount; a test that stopped before (no drive, no sectors) is not one.
uint32_t SurfaceWalksStarted();

// The whole TransferBuffer, and the IdentifyTable slot of the current drive.
std::span<uint8_t> MenuTransferArea();
uint8_t* MenuIdentifySlot();
