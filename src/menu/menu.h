// The operator's front end.
#pragma once

#include <cstdint>
#include <span>

void MainMenu();
void SurfaceTest();
void InitializeDrive();
// How many surface tests have begun their walk, which counts the sectors down
// in LoopCount; a test that stopped before (no drive, no sectors) is not one.
uint32_t SurfaceWalksStarted();

// The whole TransferBuffer, and the IdentifyTable slot of the current drive.
std::span<uint8_t> MenuTransferArea();
uint8_t* MenuIdentifySlot();
