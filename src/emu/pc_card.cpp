/*
 * Decodes a PC Card's I/O and attribute accesses and passes them to the drive through the card's
 * own AtaBus. Presence is asked of the drive on each access, so an absent one reads as all ones
 * and ignores writes.
 */
#include "emu/pc_card.h"

namespace {
constexpr uint32_t kData = 0x0;
constexpr uint32_t kAltStatus = 0xE;
constexpr uint32_t kDriveAddress = 0xF;
}  // namespace

// Byte access to the data register moves nothing, as on an IDE channel.
uint8_t PcCard::ReadIoByte(uint32_t port) {
  // Decodes must pass before the base is subtracted, or a lower port would wrap round.
  if (!device_->Present() || !Decodes(port)) return 0xFF;
  const uint32_t reg = port - kCardIoBase;
  if (reg >= 1 && reg <= 7) return bus_.ReadRegister(static_cast<int>(reg));
  if (reg == kAltStatus) return bus_.ReadAltStatus();
  if (reg == kDriveAddress) return bus_.ReadDriveAddress();
  return 0xFF;
}

void PcCard::WriteIoByte(uint32_t port, uint8_t value) {
  if (!device_->Present() || !Decodes(port)) return;
  const uint32_t reg = port - kCardIoBase;
  if (reg >= 1 && reg <= 7) {
    bus_.WriteRegister(static_cast<int>(reg), value);
  } else if (reg == kAltStatus) {
    bus_.WriteDeviceControl(value);
  }
}

// A word access to a byte register is split, low byte first.
uint16_t PcCard::ReadIoWord(uint32_t port) {
  if (device_->Present() && port == kCardIoBase + kData) return bus_.ReadData();
  const uint8_t low = ReadIoByte(port);
  // At the last port, 1FFh, the high byte comes from 200h, which is not decoded and reads FFh.
  return static_cast<uint16_t>(low | (ReadIoByte(port + 1) << 8));
}

void PcCard::WriteIoWord(uint32_t port, uint16_t value) {
  if (!device_->Present()) return;
  if (port == kCardIoBase + kData) {
    bus_.WriteData(value);
    return;
  }
  WriteIoByte(port, static_cast<uint8_t>(value));
  WriteIoByte(port + 1, static_cast<uint8_t>(value >> 8));
}

uint8_t PcCard::ReadAttribute(uint32_t offset) {
  if (!device_->Present()) return 0xFF;
  return offset == kConfigurationOptionRegister ? configurationOption_ : 0xFF;
}

void PcCard::WriteAttribute(uint32_t offset, uint8_t value) {
  if (!device_->Present() || offset != kConfigurationOptionRegister) return;
  configurationOption_ = value;
  // Passed on at every write, so a set bit 7 holds the reset until a later write clears it.
  device_->HoldHardwareReset((value & kCorReset) != 0);
}
