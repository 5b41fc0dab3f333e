// Drive control operations: the ATA commands that move no sector stream.
#pragma once

#include <cstdint>
#include <span>

#include "standard/task_file.h"

constexpr uint16_t WearLevelFailed = 0x55AA;

// A non-data command by its row in the command table: the registers in the
// order given, the command, then WaitIdle(idleCount). The result is
// TimeoutResult when the wait runs out, else the error register (0 after a
// command that ended well). With output, the drive's answer in the task
// file comes back there too (ReadTaskFile: the high halves as well for a
// 48-bit command), so a command that answers in the registers needs no
// operation of its own; it is read after the wait whatever its end (a
// command that sets ERR also ends the idle wait by running it out). A code
// that is not a non-data command gives ResultRefused before any register is
// written, and output is left as it was.
struct RegisterWrite {
  uint16_t Register;
  uint8_t Value;
};
uint16_t IssueNonData(uint8_t code, std::span<const RegisterWrite> writes, int32_t idleCount,
                      AtaTaskRegisters* output = nullptr);

uint16_t IdentifyDrive(uint8_t drive, uint8_t* slot);  // slot: 512 bytes
// Drive numbers other than 0 and 1 have no IdentifyTable slot and change nothing.
void LoadGeometry(uint8_t drive);
uint16_t SetMultipleMode(uint8_t count);
uint16_t InitDriveParameters(uint8_t drive, uint8_t highestHead, uint8_t sectors);
uint16_t ExecuteDiagnostics(uint8_t drive);
uint16_t RequestExtendedError();
uint16_t WearLevel(uint8_t drive, uint8_t level);
uint16_t SetPorOption(uint8_t mode);
uint16_t LockDrive(uint8_t flag);
// 0 when BSY cleared, ResultTimeout (FFFFh) when the 31,000 polls ran out.
// The card's configuration option register is written through Socket
// Services only when a driver is there: in Socket Services access start-up
// has verified it; in direct access it is asked for (function 80h) each time.
uint16_t SoftReset();
void ResetPortSequence();
