/*
 * Routes port accesses, given as offsets from a block's base, to the shared AtaBus: words at
 * offset 0 of the task file move data, and bytes at its other offsets reach registers.
 */
#include "emu/ide_channel.h"

uint8_t TaskFilePorts::InByte(uint16_t offset) {
  return offset == 0 ? 0xFF : bus_.ReadRegister(offset);
}

void TaskFilePorts::OutByte(uint16_t offset, uint8_t value) {
  if (offset != 0) bus_.WriteRegister(offset, value);
}

uint16_t TaskFilePorts::InWord(uint16_t offset) {
  return offset == 0 ? bus_.ReadData() : PortDevice::InWord(offset);
}

void TaskFilePorts::OutWord(uint16_t offset, uint16_t value) {
  if (offset == 0) {
    bus_.WriteData(value);
  } else {
    PortDevice::OutWord(offset, value);
  }
}

void TaskFilePorts::InWords(uint16_t offset, uint8_t* bytes, size_t count) {
  if (offset == 0) {
    bus_.ReadDataWords(bytes, count);
  } else {
    PortDevice::InWords(offset, bytes, count);
  }
}

void TaskFilePorts::OutWords(uint16_t offset, const uint8_t* bytes, size_t count) {
  if (offset == 0) {
    bus_.WriteDataWords(bytes, count);
  } else {
    PortDevice::OutWords(offset, bytes, count);
  }
}

uint8_t ControlPorts::InByte(uint16_t offset) {
  // Offset 0 is alternate status, and whatever else is mapped here reads the drive address.
  return offset == 0 ? bus_.ReadAltStatus() : bus_.ReadDriveAddress();
}

void ControlPorts::OutByte(uint16_t offset, uint8_t value) {
  // Writes above offset 0 are dropped, as the drive address is only read.
  if (offset == 0) bus_.WriteDeviceControl(value);
}
