/*
 * Routes the host's register and data cycles to one or two emulated drives. Single-target accesses
 * go to the drive that Selected() finds from the latched device register; task-file and device
 * control writes go to every present drive, so their selections stay in step. The inline fast
 * paths in the header fall back to the OnBus methods here.
 */
#include "emu/ata_bus.h"

#include <cstring>

// Positions fill in call order, whatever the drive number; the header's one-drive shortcuts rely
// on position 0 filling first.
void AtaBus::Attach(AtaDevice* device) {
  if (devices_[0] == nullptr) {
    devices_[0] = device;
  } else {
    devices_[1] = device;
  }
}

AtaDevice* AtaBus::AnyPresent() const {
  for (AtaDevice* device : devices_) {
    if (device != nullptr && device->Present()) return device;
  }
  return nullptr;
}

// With the other position selected, a drive still shows the shared register
// values it latched, but leaves the status lines low.
void AtaBus::ReadDataWords(uint8_t* bytes, size_t count) {
  if (AtaDevice* device = Selected()) {
    device->ReadDataWords(bytes, count);
  } else {
    std::memset(bytes, 0xFF, 2 * count);
  }
}

void AtaBus::WriteDataWords(const uint8_t* bytes, size_t count) {
  if (AtaDevice* device = Selected()) device->WriteDataWords(bytes, count);
}

uint8_t AtaBus::ReadRegisterOnBus(int reg) {
  if (AtaDevice* device = Selected()) return device->ReadRegister(reg);
  AtaDevice* other = AnyPresent();
  if (other == nullptr) return 0xFF;
  // Zero shows neither BSY nor DRDY, so a wait for ready on the missing drive runs out its count.
  return reg == 7 ? 0x00 : other->ReadRegister(reg);
}

uint8_t AtaBus::ReadAltStatus() {
  if (AtaDevice* device = Selected()) return device->ReadAltStatus();
  return AnyPresent() != nullptr ? 0x00 : 0xFF;
}

void AtaBus::WriteRegisterOnBus(int reg, uint8_t value) {
  if (reg == 7) {
    if (value == kExecuteDiagnostics) {
      // Every drive runs the diagnostics; drive 0 reports a failed drive 1
      // with bit 7 of its code.
      AtaDevice* master = nullptr;
      bool slaveFailed = false;
      for (AtaDevice* device : devices_) {
        if (device == nullptr || !device->Present()) continue;
        const uint8_t code = device->RunDiagnostics();
        if (device->DriveNumber() == 0) {
          master = device;
        } else if (code != 0x01) {
          slaveFailed = true;
        }
      }
      // Done after the loop because RunDiagnostics overwrites the error register and drive 1 may
      // be attached first; a passing drive 0 then shows 81h instead of 01h.
      if (master != nullptr && slaveFailed) master->OrIntoError(0x80);
      return;
    }
    if (AtaDevice* device = Selected()) device->WriteRegister(7, value);
    return;
  }
  for (AtaDevice* device : devices_) {
    if (device != nullptr && device->Present()) device->WriteRegister(reg, value);
  }
}

void AtaBus::WriteDeviceControl(uint8_t value) {
  for (AtaDevice* device : devices_) {
    if (device != nullptr && device->Present()) device->WriteDeviceControl(value);
  }
}

uint8_t AtaBus::ReadDriveAddress() {
  if (AtaDevice* device = Selected()) return device->DriveAddress();
  if (AtaDevice* other = AnyPresent()) return other->DriveAddress();
  return 0xFF;
}
