// The only door to a drive: task-file registers and the data register, over
// direct ports or through Socket Services, chosen by Drive.Access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "access/port_bus.h"

// Task-file register numbers, relative to Drive.IoBase.
constexpr uint16_t RegData = 0;
constexpr uint16_t RegError = 1;  // features when written
constexpr uint16_t RegSectorCount = 2;
constexpr uint16_t RegSectorNumber = 3;
constexpr uint16_t RegCylinderLow = 4;
constexpr uint16_t RegCylinderHigh = 5;
constexpr uint16_t RegDriveHead = 6;
constexpr uint16_t RegStatus = 7;  // command when written
constexpr uint16_t RegCommand = 7;

// The port bus of direct access; nullptr means no bus (reads FFh).
void SetPortBus(PortBus* bus);
PortBus* CurrentPortBus();

// The selected drive went away (only the pass-through can tell).
bool SelectedDriveGone();
// The last command got no answer from the way under the register layer (a
// timeout, a host error, a reset by the kernel): its result says nothing of
// the medium.
bool LastCommandLost();
// Whether the address registers after the last command name the sector it
// failed at (PortBus::FailingAddressKnown); always over Socket Services.
bool FailingAddressKnown();

// How many command codes were written since the start: a line of the
// interpreter that changed it sent the drive a command.
uint64_t CommandsWritten();

uint8_t ReadRegister(uint16_t reg);
void WriteRegister(uint16_t reg, uint8_t value);
// Move byteCount div 2 words through the data register. The count is cut to
// the area: no word is read into or written from outside it.
void ReadDataWords(uint16_t byteCount, std::span<uint8_t> destination);
void WriteDataWords(uint16_t byteCount, std::span<const uint8_t> source);

// Bus-master DMA, which only the kernel's pass-through offers here: host
// ports and Socket Services have no engine. SetDmaArea hands the engine the
// memory of the next command (one command only); false without an engine.
bool DmaEngineAvailable();
bool SetDmaArea(std::span<uint8_t> area);
// The most bytes one command's data may hold on the way the drive is
// reached: the kernel's limit for one request behind the pass-through,
// none (UINT32_MAX) over ports and Socket Services.
uint32_t MostCommandDataBytes();
// The block size READ and WRITE MULTIPLE may move on the way the drive is
// reached, for a drive whose own multiple setting is own sectors (see
// PortBus::MultipleBlockSize): own over ports and Socket Services.
uint8_t MultipleBlockOnTheWay(uint8_t own);
// Whether the bus keeps quiet about commands it refuses unsent (see
// PortBus::QuietRefusals): for a trial whose outcome the caller tells.
void QuietBusRefusals(bool quiet);

// Fixed ports of the primary channel, for the port reset sequence, which works
// on them whatever the access mode and base are.
void WritePortByte(uint16_t port, uint8_t value);
void WritePortWord(uint16_t port, uint16_t value);
uint16_t ReadPortWord(uint16_t port);
