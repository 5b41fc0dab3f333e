// The operator's front end.
#pragma once

#include <cstdint>
#include <span>

void MainMenu();
void SurfaceTest();
void InitializeDrive();

// The whole TransferBuffer, and the IdentifyTable slot of the current drive.
std::span<uint8_t> MenuTransferArea();
uint8_t* MenuIdentifySlot();
