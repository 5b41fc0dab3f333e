// Bounded status polls, the result of a failed wait, and the address advance.
#pragma once

#include <cstdint>

#include "standard/ata_codes.h"

constexpr uint16_t ResultOk = 0;
constexpr uint16_t ResultTimeout = 0xFFFF;
// The drive went away (a card pulled out, its adapter removed): this
// command and every later one fail at once.
constexpr uint16_t ResultDriveGone = 0xFFFE;
// FailureResult when ERR is set but the error register reads 0.
constexpr uint16_t ResultErrorWithoutCode = 0x0100;

bool WaitNotBusy(int32_t count);
int32_t WaitReady(int32_t count);
int32_t WaitIdle(int32_t count);
int32_t WaitBusy(int32_t count);
uint16_t FailureResult();
// The result of a command whose wait ran out: ResultTimeout, or
// ResultDriveGone when the drive went away.
uint16_t TimeoutResult();
void AdvanceAddress(uint16_t& cylinder, uint8_t& head, uint8_t& sector);
