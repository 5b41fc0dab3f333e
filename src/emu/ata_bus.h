// The cable between the host and up to two drives: register writes reach
// every drive, reads and commands only the selected one. A selected position
// with no drive reads status 00h while the other drive is there, and a bus
// with no drive at all floats (FFh).
#pragma once

#include <cstdint>

#include "emu/ata_device.h"

class AtaBus {
 public:
  // Drives are not owned; a bus holds at most two.
  void Attach(AtaDevice* device);

  uint8_t ReadRegister(int reg) {  // 1 to 7
    // One drive that answers (a PC Card's): straight to it.
    if (devices_[1] == nullptr && devices_[0] != nullptr && devices_[0]->Answers()) [[likely]]
      return devices_[0]->ReadRegister(reg);
    return ReadRegisterOnBus(reg);
  }
  void WriteRegister(int reg, uint8_t value) {
    // Registers 1 to 6 of one drive (a PC Card's): straight to it.
    if (reg != 7 && devices_[1] == nullptr && devices_[0] != nullptr) [[likely]] {
      if (devices_[0]->Present()) devices_[0]->WriteRegister(reg, value);
      return;
    }
    WriteRegisterOnBus(reg, value);
  }
  uint16_t ReadData() {
    AtaDevice* device = Selected();
    return device != nullptr ? device->ReadData() : 0xFFFF;
  }
  void WriteData(uint16_t value) {
    if (AtaDevice* device = Selected()) device->WriteData(value);
  }
  // count words at once, as ReadData and WriteData would move them one by
  // one (the selected drive cannot change within a string of data cycles).
  void ReadDataWords(uint8_t* bytes, size_t count);
  void WriteDataWords(const uint8_t* bytes, size_t count);
  uint8_t ReadAltStatus();
  void WriteDeviceControl(uint8_t value);
  uint8_t ReadDriveAddress();

 private:
  AtaDevice* Selected() const {
    if (devices_[0] != nullptr && devices_[0]->Answers()) [[likely]]
      return devices_[0];
    if (devices_[1] != nullptr && devices_[1]->Answers()) return devices_[1];
    return nullptr;
  }
  AtaDevice* AnyPresent() const;
  uint8_t ReadRegisterOnBus(int reg);
  void WriteRegisterOnBus(int reg, uint8_t value);
  AtaDevice* devices_[2] = {nullptr, nullptr};
};
