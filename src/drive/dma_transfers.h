// READ DMA and WRITE DMA: count sectors at the current address (the drive state's
// Cylinder, Head, Sector, or Drive.Lba in LBA mode, as the other transfers)
// moved in one command by the bus-master engine, straight into or out of the
// area, one sector after another from its start. In LBA mode sectors from
// 0FFFFFFFh on go by READ DMA EXT and WRITE DMA EXT when the drive has the
// 48-bit set, as LbaReachOf says. Only an access with a DMA engine can run
// them (DmaEngineAvailable). Implemented with the other transfers.
#pragma once

#include <cstdint>
#include <span>

#include "standard/task_file.h"

// No DMA engine on this access (host ports, Socket Services): nothing was
// sent. Low byte 0, as ResultRefused.
constexpr uint16_t ResultNoDmaEngine = 0x0300;

// count is 1 to 256 sectors (0 is taken as 256, as the count register takes
// it), and in LBA mode up to 65,536 by the 48-bit commands where the drive
// has the 48-bit set; any other count gives ResultRefused. The area
// must hold them all (count x 512 bytes), and the address must be within
// reach, else ResultRefused before any register is written. ReadDma clears the area first, as the
// reads do.
//
// On success the address moves on by count sectors (by AdvanceAddress, so
// not at all unless IncrementMode is 1). On failure the result is that of
// the failed wait (the drive's error register, or FFFFh), and the
// address moves on by the sectors the drive reports done: the count it was
// given less the count register it shows. Data in the area past those
// sectors is not to be trusted.
//
// With output, the task file the drive returned once the command was sent,
// as TransferPio and IssueNonData give it (ReadTaskFile, the high halves as
// well for the 48-bit form): where a failing command stopped. Output is left
// alone when nothing was sent.
uint16_t ReadDma(uint8_t drive, std::span<uint8_t> area, uint32_t count,
                 AtaTaskRegisters* output = nullptr);
uint16_t WriteDma(uint8_t drive, std::span<uint8_t> area, uint32_t count,
                  AtaTaskRegisters* output = nullptr);

// Whether DMA works on the drive over the current access: an engine is
// there, and a READ DMA of the one sector at the current address reaches the
// drive (the kernel may refuse DMA when it runs the drive in PIO, the drive
// may abort it). A medium error on that sector still counts as working. The
// address is left as it was; the area is cleared and holds that sector.
bool DmaUsable(uint8_t drive, std::span<uint8_t> area);
