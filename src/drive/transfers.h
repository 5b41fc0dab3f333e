// Sector transfer operations. The area is the TransferBuffer or a place in it;
// no transfer reads into or writes from memory outside the area.
#pragma once

#include <cstdint>
#include <span>

#include "standard/task_file.h"

// An operation whose data would not fit its area, or a ReadMultiple without a
// block size (MultipleCount 0, as before the first SetMultipleMode), gives
// this result before it writes any register: a command the tool could not
// finish is never started, so the drive is never left mid-transfer. Its low
// byte is 0, so the console reports it as "ATA Error 00".
//
// What must fit: count x 512 bytes when the buffer offset steps (always for
// TranslateSector), otherwise one sector, or for ReadMultiple one block of
// min(MultipleCount, count) sectors. A MultipleCount above 64 is therefore
// accepted as long as the sectors asked for fit. Count 0 moves no data and
// always fits (the drive takes it as 256 and is left waiting). ReadSectors,
// VerifySectors and WriteSectors also take 256, sent as 0, and in LBA mode
// up to 65,536 by their 48-bit commands where the drive has the 48-bit set
// (LbaReachOf with the count); a count above 256 in C/H/S mode, or one that
// needs a 48-bit command the drive lacks, gives ResultRefused.
constexpr uint16_t ResultRefused = 0x0200;

// In LBA mode (Drive.LbaMode 1) every transfer but FormatTrack addresses
// Drive.Lba and advances it. Sectors below 0FFFFFFFh go by the 28-bit
// commands; READ, READ MULTIPLE, VERIFY and WRITE of sectors from there on
// by their 48-bit commands when the drive's IDENTIFY data (read into
// Drive.IdentifyTable) show the 48-bit set. Any other transfer beyond the
// 28-bit reach gives ResultRefused before it writes a register;
// LbaReachProblem says why.
enum class LbaReach { Lba28, Lba48, NeedsLba48, NoLba48Command, Beyond48 };
LbaReach LbaReachOf(uint8_t drive, uint64_t lba, uint32_t sectors, bool has48BitCommand);
// The line for the user about a reach that is not Lba28 or Lba48.
const char* LbaReachProblem(LbaReach reach);
// Whether the drive's IDENTIFY data show the 48-bit set supported and
// enabled (words 83 and 86).
bool DriveHasLba48(uint8_t drive);

// A PIO data command of count sectors by its row in the command table: the
// address and count from the drive state as IssueCommand writes them (the row's 48-bit
// form for sectors beyond the 28-bit reach), then one data request per block
// (the multiple count for a command of blocks, else one sector), each after
// the drive leaves BSY; a block written waits for the drive to be idle. The
// area rules and refusals are those of ReadMultiple and WriteSectors; a code
// that is not a PIO command counting sectors gives ResultRefused at once.
// ReadMultiple and WriteSectors are two of its commands; a new PIO command
// of this kind needs no operation of its own. With output, the task file
// the drive presents when the command has ended or failed comes back there
// too (ReadTaskFile, the high halves as well for the 48-bit form); output
// is left as it was when nothing was sent.
uint16_t TransferPio(uint8_t drive, uint8_t code, std::span<uint8_t> area, uint32_t count,
                     AtaTaskRegisters* output = nullptr);

// The block size the drive's PIO data may move in by READ and WRITE
// MULTIPLE: its multiple setting as its IDENTIFY data (identify) give it
// (word 59's current setting, valid, a power of two within word 47's most),
// where the way of reaching it moves such blocks as the drive does (the
// pass-through: where the kernel's block size agrees); 0 for none, when
// the data go a sector a data request.
uint8_t PioBlockSize(const uint8_t* identify);
// count sectors by PIO in blocks of block sectors (READ or WRITE MULTIPLE,
// with the tool's MultipleCount as it was afterwards), or by READ or WRITE
// SECTORS where block is 0. The area rules are those of TransferPio.
uint16_t ReadPio(uint8_t drive, std::span<uint8_t> area, uint32_t count, uint8_t block);
uint16_t WritePio(uint8_t drive, std::span<uint8_t> area, uint32_t count, uint8_t block);

uint16_t ReadSectors(uint8_t drive, std::span<uint8_t> area, uint32_t count);
uint16_t ReadMultiple(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t VerifySectors(uint8_t drive, std::span<uint8_t> area, uint32_t count);
uint16_t TranslateSector(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t WriteSectors(uint8_t drive, std::span<uint8_t> area, uint32_t count);
uint16_t FormatTrack(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t EraseSectors(uint8_t drive, std::span<uint8_t> area, uint16_t cylinder, uint8_t head,
                      uint8_t sector, uint8_t count);
// ERASE SECTORS of count sectors at the LBA, which does not advance.
uint16_t EraseSectorsAt(uint8_t drive, std::span<uint8_t> area, uint64_t lba, uint8_t count);
