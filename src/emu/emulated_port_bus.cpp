#include "emu/emulated_port_bus.h"

#include "emu/ata_bus.h"

uint16_t PortDevice::InWord(uint16_t offset) {
  const uint8_t low = InByte(offset);
  const uint8_t high = InByte(static_cast<uint16_t>(offset + 1));
  return static_cast<uint16_t>(low | (high << 8));
}

void PortDevice::OutWord(uint16_t offset, uint16_t value) {
  OutByte(offset, static_cast<uint8_t>(value));
  OutByte(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void EmulatedPortBus::Map(uint16_t first, uint16_t count, PortDevice* device) {
  if (ranges_.size() >= kNoOwner) return;
  const uint8_t index = static_cast<uint8_t>(ranges_.size());
  ranges_.push_back({first, count, device});
  for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port <= 0xFFFF; ++port) {
    owner_[port] = index;
    dataRegister_[port] = nullptr;
  }
  // A word cycle reaches the data register only when both bytes of it lie
  // in the range.
  if (count >= 2) dataRegister_[first] = device->DataRegister();
}

uint8_t EmulatedPortBus::InByte(uint16_t port) {
  const Range* range = Find(port);
  return range != nullptr ? range->Device->InByte(static_cast<uint16_t>(port - range->First)) : 0xFF;
}

void EmulatedPortBus::OutByte(uint16_t port, uint8_t value) {
  const Range* range = Find(port);
  if (range != nullptr) range->Device->OutByte(static_cast<uint16_t>(port - range->First), value);
}

// A word cycle goes to the device that decodes its first port; when the
// second byte falls outside that device, the bus splits the cycle.
uint16_t EmulatedPortBus::InWord(uint16_t port) {
  if (AtaBus* drives = dataRegister_[port]) return drives->ReadData();
  return RangeInWord(port);
}

void EmulatedPortBus::OutWord(uint16_t port, uint16_t value) {
  if (AtaBus* drives = dataRegister_[port]) {
    drives->WriteData(value);
    return;
  }
  RangeOutWord(port, value);
}

uint16_t EmulatedPortBus::RangeInWord(uint16_t port) {
  const Range* range = Find(port);
  if (range == nullptr || port - range->First + 1 >= range->Count) {
    const uint8_t low = InByte(port);
    const uint8_t high = InByte(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(low | (high << 8));
  }
  return range->Device->InWord(static_cast<uint16_t>(port - range->First));
}

void EmulatedPortBus::RangeOutWord(uint16_t port, uint16_t value) {
  const Range* range = Find(port);
  if (range == nullptr || port - range->First + 1 >= range->Count) {
    OutByte(port, static_cast<uint8_t>(value));
    OutByte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    return;
  }
  range->Device->OutWord(static_cast<uint16_t>(port - range->First), value);
}
