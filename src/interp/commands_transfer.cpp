#include <span>
#include <string>

#include "display/format.h"
#include "drive/dma_transfers.h"
#include "drive/registers.h"
#include "drive/tool_state.h"
#include "drive/transfers.h"
#include "interp/commands.h"
#include "interp/data_file.h"
#include "interp/file_name_word.h"
#include "interp/repeat.h"
#include "interp/report.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
constexpr int kBufferSectors = kTransferBufferSize / kSectorSize;  // 64

std::span<uint8_t> Buffer() {
  return {Tool.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
}
size_t BlockSize() { return static_cast<size_t>(Tool.SectorCount) * kSectorSize; }

enum class Words { Address, AddressCount, AddressCountFile };

// The shared address words; true when word 5 names a data file.
bool TakeAddressWords(Words words) {
  if (Word(1).empty()) return false;
  Tool.Cylinder = static_cast<uint16_t>(NumberWord(1));
  Tool.Head = static_cast<uint8_t>(NumberWord(2));
  Tool.Sector = static_cast<uint8_t>(NumberWord(3));
  if (words == Words::Address) return false;
  if (!Word(4).empty()) Tool.SectorCount = static_cast<uint8_t>(NumberWord(4));
  if (words == Words::AddressCount) return false;
  std::string file = Word(5);
  if (file.empty()) return false;
  Tool.FileName = file;
  return true;
}

// A count of 0 means 256 sectors to the drive, which the buffer cannot take,
// and above 64 the block passes the end of the buffer. READ MULTIPLE also
// needs a block size the buffer holds.
bool CountFitsBuffer(bool multiple) {
  if (Tool.SectorCount == 0 || Tool.SectorCount > kBufferSectors) return false;
  if (multiple && (Tool.MultipleCount == 0 || Tool.MultipleCount > kBufferSectors)) return false;
  return true;
}

// A refused transfer sends nothing and leaves no result behind: LastResult
// is 0, as after a write without a data file.
void Refuse() {
  Tool.CommandStatus = StatusInvalidParameter;
  Tool.LoopCount = 1;
  Tool.LastResult = 0;
}

// The commands that change data refuse a word that is given but is not a
// number, where every other command takes it as 0: the typo 1O (letter O) for
// a cylinder would otherwise write cylinder 0, where the partition table is.
// Only the words a command would take count: none when word 1 is empty.
bool DataWordsAreNumbers(int16_t lastWord) {
  if (Word(1).empty()) return true;
  for (int16_t n = 1; n <= lastWord; ++n) {
    std::string word = Word(n);
    if (!word.empty() && ParseNumber(word).ErrorPosition != 0) return false;
  }
  return true;
}

// The closing status replaces LastResult only when closing fails, so a failed
// transfer is never turned into success by a clean close.
void CloseKeepingFailure(DataFile& file) {
  uint16_t closing = CloseDataFile(file);
  if (closing != 0) Tool.LastResult = closing;
}

enum class Transfer { Pio, Multiple, Dma };

uint16_t ReadBy(Transfer transfer) {
  switch (transfer) {
    case Transfer::Multiple:
      return ReadMultiple(Tool.DriveNumber, Buffer(), Tool.SectorCount);
    case Transfer::Dma:
      return ReadDma(Tool.DriveNumber, Buffer(), Tool.SectorCount);
    case Transfer::Pio:
      break;
  }
  return ReadSectors(Tool.DriveNumber, Buffer(), Tool.SectorCount);
}

// rdma and wdma need a DMA engine, which only the kernel's pass-through has:
// elsewhere they say so and send nothing.
bool DmaRefused(const char* command) {
  if (DmaEngineAvailable()) return false;
  ConsoleWriteLine(std::string(" ") + command +
                   ": DMA needs the kernel's pass-through (--device); host ports and Socket "
                   "Services have no DMA engine. Nothing was sent.");
  Refuse();
  return true;
}

void ReadCommand(Transfer transfer) {
  if (transfer == Transfer::Dma && DmaRefused("rdma")) return;
  bool useFile = TakeAddressWords(Words::AddressCountFile);
  if (useFile && WordsFollowFileName(5, 5)) return Refuse();
  if (!CountFitsBuffer(transfer == Transfer::Multiple)) return Refuse();
  DataFile file;
  Tool.LastResult = useFile ? CreateDataFile(file, Tool.FileName) : 0;
  const size_t size = BlockSize();
  const bool showProgress = !ScriptRunning();
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (showProgress) ShowProgressLine("Reading ");
    Tool.LastResult = ReadBy(transfer);
    if (useFile && Tool.LastResult == 0)
      Tool.LastResult = AppendDataBlock(file, Tool.TransferBuffer, size);
  });
  if (showProgress) ConsoleWriteLine();
  ReportDriveResult(Tool.LastResult);
  Tool.LoopCount = 1;
  CloseKeepingFailure(file);
}

std::string HexBytes(const uint8_t* bytes, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += HexString(bytes[i], 2);
  return text;
}

// Three bytes of the record, most significant first, as 8 hexadecimal digits.
std::string RecordNumber(const uint8_t* bytes) {
  return HexString(bytes[0], 4) + HexString(static_cast<uint16_t>(bytes[1] << 8 | bytes[2]), 4);
}

// One line of the translation table from the record at the buffer start:
// the LBA is in bytes 4-6 and the write count in bytes 24-26.
void ShowTranslation() {
  const uint8_t* record = Tool.TransferBuffer;
  ConsoleWriteLine("    " + HexBytes(record, 2) + "    " + HexBytes(record + 2, 1) + "    " +
                   HexBytes(record + 3, 1) + "    " + RecordNumber(record + 4) + "    " +
                   RecordNumber(record + 24));
}
}  // namespace

void CmdRead() { ReadCommand(Transfer::Pio); }

void CmdReadMultiple() { ReadCommand(Transfer::Multiple); }

void CmdReadDma() { ReadCommand(Transfer::Dma); }

void CmdVerify() {
  TakeAddressWords(Words::AddressCount);
  Tool.LastResult = 0;
  const bool showProgress = !ScriptRunning();
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (showProgress) ShowProgressLine("Verifying ");
    Tool.LastResult = VerifySectors(Tool.DriveNumber, Buffer(), Tool.SectorCount);
  });
  if (showProgress) ConsoleWriteLine();
  ReportDriveResult(Tool.LastResult);
}

namespace {
void WriteCommand(Transfer transfer) {
  if (transfer == Transfer::Dma && DmaRefused("wdma")) return;
  if (!DataWordsAreNumbers(4)) return Refuse();
  bool useFile = TakeAddressWords(Words::AddressCountFile);
  if (useFile && WordsFollowFileName(5, 5)) return Refuse();
  if (Tool.Sector == 0 || !CountFitsBuffer(false)) return Refuse();
  DataFile file;
  Tool.LastResult = useFile ? OpenDataFile(file, Tool.FileName) : 0;
  const size_t size = BlockSize();
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (useFile) Tool.LastResult = ReadDataBlock(file, Tool.TransferBuffer, size);
    if (Tool.LastResult != 0) return;  // a short block is not written
    ShowProgressLine("Writing ");
    Tool.LastResult = transfer == Transfer::Dma
                          ? WriteDma(Tool.DriveNumber, Buffer(), Tool.SectorCount)
                          : WriteSectors(Tool.DriveNumber, Buffer(), Tool.SectorCount);
  });
  ConsoleWriteLine();
  ReportDriveResult(Tool.LastResult);
  CloseKeepingFailure(file);
}
}  // namespace

void CmdWrite() { WriteCommand(Transfer::Pio); }

void CmdWriteDma() { WriteCommand(Transfer::Dma); }

void CmdTranslate() {
  TakeAddressWords(Words::Address);
  if (!CountFitsBuffer(false)) return Refuse();
  ShowProgressLine("Translating ");
  ConsoleWriteLine(" Cylinder Head Sector   LBA      Hot Cnt");
  Tool.LastResult = 0;
  RepeatByLoopCount(RepeatStop::OnResult, [] {
    Tool.LastResult = TranslateSector(Tool.DriveNumber, Buffer(), Tool.SectorCount);
    ReportDriveResult(Tool.LastResult);
    if (Tool.LastResult == 0) ShowTranslation();
  });
}

void CmdFormat() {
  if (!DataWordsAreNumbers(2)) return Refuse();
  if (!Word(1).empty()) {
    Tool.Cylinder = static_cast<uint16_t>(NumberWord(1));
    Tool.Head = static_cast<uint8_t>(NumberWord(2));
  }
  Tool.SectorCount = 1;
  Tool.LastResult = 0;
  RepeatByLoopCount(RepeatStop::OnResult, [] {
    ShowProgressLine("Formatting ", false);
    Tool.LastResult = FormatTrack(Tool.DriveNumber, Buffer(), Tool.SectorCount);
    ConsoleWrite("\r");
  });
  ReportDriveResultOverProgress(Tool.LastResult);
}

// One sector at the given address, which does not advance.
void CmdErase() {
  if (!DataWordsAreNumbers(3)) {
    Tool.CommandStatus = StatusInvalidParameter;
    return;
  }
  TakeAddressWords(Words::Address);
  if (Tool.Sector == 0) {
    Tool.CommandStatus = StatusInvalidParameter;
    return;
  }
  Tool.LastResult =
      EraseSectors(Tool.DriveNumber, Buffer(), Tool.Cylinder, Tool.Head, Tool.Sector, 1);
  ReportDriveResult(Tool.LastResult);
  if (Tool.LastResult == 0) ConsoleWriteLine("OK");
}
