/*
 * Routes port accesses to the device that claimed the port, and supplies the default word and
 * block handling for devices. A table with one byte per port holds the index of the owning range,
 * and the device sees an offset from that range's start. A word or block goes to the device whole
 * when both bytes fit its range; otherwise it is split, and each byte finds its own owner. Mapped
 * devices must outlive their use through the bus, which keeps plain pointers.
 */
#include "emu/emulated_port_bus.h"

uint16_t PortDevice::InWord(uint16_t offset) {
  // Two statements fix the order, low byte first; inside one expression the order would be
  // unspecified, and a read may change a device's state.
  const uint8_t low = InByte(offset);
  const uint8_t high = InByte(static_cast<uint16_t>(offset + 1));
  return static_cast<uint16_t>(low | (high << 8));
}

void PortDevice::OutWord(uint16_t offset, uint16_t value) {
  OutByte(offset, static_cast<uint8_t>(value));
  OutByte(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void PortDevice::InWords(uint16_t offset, uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The offset does not advance, as for a data register; bytes must have room for 2 * count
    // bytes.
    const uint16_t word = InWord(offset);
    bytes[2 * i] = static_cast<uint8_t>(word);
    bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void PortDevice::OutWords(uint16_t offset, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    OutWord(offset, static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
}

void EmulatedPortBus::Map(uint16_t first, uint16_t count, PortDevice* device) {
  // Index FFh means that no device owns the port, so a range that would receive it is not added.
  if (ranges_.size() >= kNoOwner) return;
  const uint8_t index = static_cast<uint8_t>(ranges_.size());
  ranges_.push_back({first, count, device});
  // The counter is wider than a port number, so a range reaching FFFFh ends the loop instead of
  // wrapping to 0.
  for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port <= 0xFFFF;
       ++port) {
    owner_[port] = index;
  }
}

uint8_t EmulatedPortBus::InByte(uint16_t port) {
  const Range* range = Find(port);
  return range != nullptr ? range->Device->InByte(static_cast<uint16_t>(port - range->First))
                          : 0xFF;
}

void EmulatedPortBus::OutByte(uint16_t port, uint8_t value) {
  const Range* range = Find(port);
  if (range != nullptr) range->Device->OutByte(static_cast<uint16_t>(port - range->First), value);
}

// A word cycle goes to the device that decodes its first port; when the
// second byte falls outside that device, the bus splits the cycle.
uint16_t EmulatedPortBus::InWord(uint16_t port) {
  if (const Range* range = WordRange(port)) {
    return range->Device->InWord(static_cast<uint16_t>(port - range->First));
  }
  // For a range of 8 ports at 1F0h, a word at 1F7h comes here: the low byte is that device's, the
  // high byte belongs to whoever owns 1F8h.
  const uint8_t low = InByte(port);
  const uint8_t high = InByte(static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(low | (high << 8));
}

void EmulatedPortBus::OutWord(uint16_t port, uint16_t value) {
  if (const Range* range = WordRange(port)) {
    range->Device->OutWord(static_cast<uint16_t>(port - range->First), value);
    return;
  }
  OutByte(port, static_cast<uint8_t>(value));
  OutByte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void EmulatedPortBus::InWords(uint16_t port, uint8_t* bytes, size_t count) {
  if (const Range* range = WordRange(port)) {
    range->Device->InWords(static_cast<uint16_t>(port - range->First), bytes, count);
    return;
  }
  PortBus::InWords(port, bytes, count);
}

void EmulatedPortBus::OutWords(uint16_t port, const uint8_t* bytes, size_t count) {
  if (const Range* range = WordRange(port)) {
    range->Device->OutWords(static_cast<uint16_t>(port - range->First), bytes, count);
    return;
  }
  PortBus::OutWords(port, bytes, count);
}
