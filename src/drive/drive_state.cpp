#include "drive/drive_state.h"

#include <new>

DriveState Drive;

void ResetDriveState() {
  uint8_t* buffer = Drive.TransferBuffer;
  const DriveWiring wiring = Drive.Wiring;
  Drive = DriveState();
  Drive.Wiring = wiring;
  // On a page boundary: the kernel maps a transfer's pages for DMA one by
  // one, and 32 KB that start mid-page take nine of them, not eight.
  if (buffer == nullptr) buffer = new (std::align_val_t{4096}) uint8_t[kTransferBufferSize];
  Drive.TransferBuffer = buffer;
}
