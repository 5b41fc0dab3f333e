#include "drive/registers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "drive/drive_state.h"
#include "drive/socket_services.h"
#include "platform/terminal/end_signals.h"
#include "standard/ata_protocols.h"

namespace {
uint16_t PortOf(uint16_t reg) { return static_cast<uint16_t>(Drive.IoBase + reg); }

// Data words travel low byte first; one 16-bit store or load where the host
// keeps them that way.
void PutWord(uint8_t* at, uint16_t word) {
  // On a big-endian host 1234h becomes 3412h; the cast drops the bits shifted above 16.
  if constexpr (std::endian::native != std::endian::little)
    word = static_cast<uint16_t>(word << 8 | word >> 8);
  std::memcpy(at, &word, 2);
}
uint16_t GetWord(const uint8_t* at) {
  uint16_t word;
  std::memcpy(&word, at, 2);
  if constexpr (std::endian::native != std::endian::little)
    word = static_cast<uint16_t>(word << 8 | word >> 8);
  return word;
}
}  // namespace

void SetPortBus(PortBus* newBus) { Drive.Wiring.Bus = newBus; }
PortBus* CurrentPortBus() { return Drive.Wiring.Bus; }
uint64_t CommandsWritten() { return Drive.Wiring.CommandsWritten; }

bool SelectedDriveGone() {
  return AccessThroughPorts() && Drive.Wiring.Bus != nullptr &&
         Drive.Wiring.Bus->SelectedDriveGone();
}

bool LastCommandLost() {
  return AccessThroughPorts() && Drive.Wiring.Bus != nullptr && Drive.Wiring.Bus->LastCommandLost();
}

bool FailingAddressKnown() {
  return !AccessThroughPorts() || Drive.Wiring.Bus == nullptr ||
         Drive.Wiring.Bus->FailingAddressKnown();
}

uint8_t ReadRegister(uint16_t reg) {
  if (AccessThroughPorts())
    return Drive.Wiring.Bus != nullptr ? Drive.Wiring.Bus->InByte(PortOf(reg)) : 0xFF;
  uint16_t value = 0;
  SsReadPort(Drive.Adapter, Drive.Socket, kSsByteAccess, PortOf(reg), value);
  return static_cast<uint8_t>(value);
}

void WriteRegister(uint16_t reg, uint8_t value) {
  // Between two commands the program can end cleanly on a signal.
  if (reg == RegCommand) {
    EndIfSignalled();
    ++Drive.Wiring.CommandsWritten;
    Drive.LastCommandExtended = AtaCommand(value).Extended;
  }
  if (AccessThroughPorts()) {
    if (Drive.Wiring.Bus != nullptr) Drive.Wiring.Bus->OutByte(PortOf(reg), value);
    return;
  }
  SsWritePort(Drive.Adapter, Drive.Socket, kSsByteAccess, PortOf(reg), value);
}

void ReadDataWords(uint16_t byteCount, std::span<uint8_t> destination) {
  size_t words = std::min<size_t>(byteCount / 2, destination.size() / 2);
  uint8_t* out = destination.data();
  const uint16_t port = Drive.IoBase;
  if (AccessThroughPorts()) {
    PortBus* const ports = Drive.Wiring.Bus;
    if (ports == nullptr) {
      std::fill_n(out, 2 * words, uint8_t{0xFF});
      return;
    }
    ports->InWords(port, out, words);
    return;
  }
  const uint8_t adapter = Drive.Adapter, socket = Drive.Socket;
  for (size_t i = 0; i < words; ++i) {
    uint16_t word = 0;
    SsReadPort(adapter, socket, kSsWordAccess, port, word);
    PutWord(out + 2 * i, word);
  }
}

void WriteDataWords(uint16_t byteCount, std::span<const uint8_t> source) {
  size_t words = std::min<size_t>(byteCount / 2, source.size() / 2);
  const uint8_t* in = source.data();
  const uint16_t port = Drive.IoBase;
  if (AccessThroughPorts()) {
    PortBus* const ports = Drive.Wiring.Bus;
    if (ports == nullptr) return;
    ports->OutWords(port, in, words);
    return;
  }
  const uint8_t adapter = Drive.Adapter, socket = Drive.Socket;
  for (size_t i = 0; i < words; ++i) {
    SsWritePort(adapter, socket, kSsWordAccess, port, GetWord(in + 2 * i));
  }
}

bool DmaEngineAvailable() {
  return AccessThroughPorts() && Drive.Wiring.Bus != nullptr && Drive.Wiring.Bus->HasDmaEngine();
}

bool SetDmaArea(std::span<uint8_t> area) {
  return AccessThroughPorts() && Drive.Wiring.Bus != nullptr && Drive.Wiring.Bus->SetDmaArea(area);
}

void QuietBusRefusals(bool quiet) {
  if (AccessThroughPorts() && Drive.Wiring.Bus != nullptr) Drive.Wiring.Bus->QuietRefusals(quiet);
}

uint32_t MostCommandDataBytes() {
  return AccessThroughPorts() && Drive.Wiring.Bus != nullptr ? Drive.Wiring.Bus->MostDataBytes()
                                                             : UINT32_MAX;
}

uint8_t MultipleBlockOnTheWay(uint8_t own) {
  return AccessThroughPorts() && Drive.Wiring.Bus != nullptr
             ? Drive.Wiring.Bus->MultipleBlockSize(own)
             : own;
}

void WritePortByte(uint16_t port, uint8_t value) {
  if (Drive.Wiring.Bus != nullptr) Drive.Wiring.Bus->OutByte(port, value);
}
void WritePortWord(uint16_t port, uint16_t value) {
  if (Drive.Wiring.Bus != nullptr) Drive.Wiring.Bus->OutWord(port, value);
}
uint16_t ReadPortWord(uint16_t port) {
  return Drive.Wiring.Bus != nullptr ? Drive.Wiring.Bus->InWord(port) : 0xFFFF;
}
