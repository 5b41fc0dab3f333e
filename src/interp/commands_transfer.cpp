#include <algorithm>
#include <iterator>
#include <span>
#include <string>

#include "display/format.h"
#include "drive/control.h"
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "interp/command_table.h"
#include "interp/data_file.h"
#include "interp/file_name_word.h"
#include "interp/interp_state.h"
#include "interp/repeat.h"
#include "interp/report.h"
#include "interp/words.h"
#include "platform/number_text.h"
#include "platform/terminal/console.h"
#include "standard/ata_codes.h"

namespace {
constexpr uint64_t kLbaLargest = 0xFFFFFFFFFFFFull;                // 48 bits
constexpr int kBufferSectors = kTransferBufferSize / kSectorSize;  // 64

std::span<uint8_t> Buffer() {
  return {Drive.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
}
size_t BlockSize() { return static_cast<size_t>(Drive.SectorCount) * kSectorSize; }

enum class Words { Address, AddressCount, AddressCountFile };

// The words of the address: three (cylinder, head, sector), or under lba 1
// one, the LBA.
int16_t AddressWords() { return Drive.LbaMode != 0 ? 1 : 3; }
int16_t FileWord() { return static_cast<int16_t>(AddressWords() + 2); }

// Under lba 1 the address word, read as an unsigned LBA of up to 48 bits:
// decimal, or hexadecimal after "$". False, with a line, when it is not one.
bool TakeLbaWord(const std::string& word) {
  uint64_t value = 0;
  const bool ok = !word.empty() && word[0] == '$'
                      ? ParseHexadecimal(std::string_view(word).substr(1), kLbaLargest, value)
                      : ParseDecimal(word, kLbaLargest, value);
  if (!ok) {
    ConsoleWriteLine("LBA \"" + word + "\" is not a number from 0 to " +
                     std::to_string(kLbaLargest));
    return false;
  }
  Drive.Lba = value;
  return true;
}

// The shared address words; true when the word after the count names a
// data file. addressOk turns false when an LBA word is not a number.
bool TakeAddressWords(Words words, bool& addressOk) {
  addressOk = true;
  if (Word(1).empty()) return false;
  if (Drive.LbaMode != 0) {
    addressOk = TakeLbaWord(Word(1));
    if (!addressOk) return false;
  } else {
    Drive.Cylinder = static_cast<uint16_t>(NumberWord(1));
    Drive.Head = static_cast<uint8_t>(NumberWord(2));
    Drive.Sector = static_cast<uint8_t>(NumberWord(3));
  }
  if (words == Words::Address) return false;
  const int16_t countWord = static_cast<int16_t>(AddressWords() + 1);
  if (!Word(countWord).empty()) Drive.SectorCount = static_cast<uint8_t>(NumberWord(countWord));
  if (words == Words::AddressCount) return false;
  std::string file = Word(FileWord());
  if (file.empty()) return false;
  Interp.FileName = file;
  return true;
}

// No IDENTIFY data of the drive are at hand: none was read, or the last
// read failed (which leaves the slot zero).
bool IdentifyUnread(uint8_t drive) {
  const uint8_t* slot = Drive.IdentifyTable[drive & 1];
  return std::all_of(slot, slot + kIdentifySlotSize, [](uint8_t b) { return b == 0; });
}

// Whether the drive has the 48-bit set decides the command: without IDENTIFY
// data the tool reads them first, as id does, and says so. False, with the
// reason and the drive's result in LastResult, when they cannot be read.
bool IdentifyKnown() {
  if (!IdentifyUnread(Drive.DriveNumber)) return true;
  ConsoleWriteLine(
      "Reading the drive's IDENTIFY data to learn whether it has the 48-bit "
      "feature set");
  const uint16_t result =
      IdentifyDrive(Drive.DriveNumber, Drive.IdentifyTable[Drive.DriveNumber & 1]);
  if (result == 0) return true;
  ConsoleWriteLine("The drive did not give its IDENTIFY data (" + DriveResultText(result) +
                   "): nothing was sent");
  Drive.LastResult = result;
  return false;
}

// Under lba 1, a transfer the address mode cannot send is refused with the
// reason before anything is sent. sectors is the count the command sends
// (256 for a count of 0); above 256 it needs the 48-bit command.
bool LbaReachable(bool has48BitCommand, uint32_t sectors) {
  if (Drive.LbaMode == 0) return true;
  LbaReach reach = LbaReachOf(Drive.DriveNumber, Drive.Lba, sectors, has48BitCommand);
  const bool wide = sectors > 256;
  if (reach == LbaReach::NeedsLba48 || (wide && !DriveHasLba48(Drive.DriveNumber))) {
    if (!IdentifyKnown()) return false;
    reach = LbaReachOf(Drive.DriveNumber, Drive.Lba, sectors, has48BitCommand);
  }
  if (reach != LbaReach::Lba28 && reach != LbaReach::Lba48) {
    ConsoleWriteLine(LbaReachProblem(reach));
    Drive.LastResult = ResultRefused;
    return false;
  }
  if (wide && !DriveHasLba48(Drive.DriveNumber)) {
    ConsoleWriteLine(
        "More than 256 sectors a command need the 48-bit feature set, which the "
        "drive's IDENTIFY data do not show: nothing was sent");
    Drive.LastResult = ResultRefused;
    return false;
  }
  return true;
}
bool LbaReachable(bool has48BitCommand) {
  return LbaReachable(has48BitCommand, Drive.SectorCount == 0 ? 256u : Drive.SectorCount);
}

// A count of 0 means 256 sectors to the drive, which the buffer cannot take,
// and above 64 the block passes the end of the buffer. READ MULTIPLE also
// needs a block size the buffer holds.
bool CountFitsBuffer(bool multiple) {
  if (Drive.SectorCount == 0 || Drive.SectorCount > kBufferSectors) return false;
  if (multiple && (Drive.MultipleCount == 0 || Drive.MultipleCount > kBufferSectors)) return false;
  return true;
}

// Until id reads the drive's geometry (or init sets one) a C/H/S address
// moves on by the start-up geometry, 2 heads and 32 sectors a track, which
// few cards have: a transfer that crosses a track on it says so, once a run.
void NoteDefaultGeometry(uint32_t sectorsEachTime) {
  if (Drive.LbaMode != 0 || Drive.IncrementMode != 1 || Interp.DefaultGeometrySaid) return;
  if (Drive.GeometrySet) return;
  const uint64_t sectors =
      static_cast<uint64_t>(sectorsEachTime) * static_cast<uint64_t>(std::max(Interp.LoopCount, 1));
  if (Drive.Sector == 0 || sectors == 0 || Drive.Sector + sectors - 1 < Drive.MaxSector) return;
  Interp.DefaultGeometrySaid = true;
  ConsoleWriteLine("The address advances by the default 2 heads, 32 sectors: id reads the drive's");
}

// A refused transfer sends nothing and leaves no result behind: LastResult
// is 0, as after a write without a data file.
void Refuse() {
  Interp.CommandStatus = StatusInvalidParameter;
  Interp.LoopCount = 1;
  Drive.LastResult = 0;
}

// A transfer the drive's address reach refused: its result stays in
// LastResult (ResultRefused, or a failed IDENTIFY's), so that a script that
// looks at @ataerror sees that nothing was done.
void RefuseUnreachable() {
  const uint16_t result = Drive.LastResult;
  Refuse();
  Drive.LastResult = result;
}

// The commands that change data refuse a word that is given but is not a
// number, where every other command takes it as 0: the typo 1O (letter O) for
// a cylinder would otherwise write cylinder 0, where the partition table is.
// Only the words a command would take count: none when word 1 is empty.
bool DataWordsAreNumbers(int16_t lastWord) {
  if (Word(1).empty()) return true;
  // Under lba 1 the LBA word is checked as an LBA.
  for (int16_t n = Drive.LbaMode != 0 ? 2 : 1; n <= lastWord; ++n) {
    std::string word = Word(n);
    if (!word.empty() && ParseNumber(word).ErrorPosition != 0) return false;
  }
  return true;
}

// The closing status replaces LastResult only when closing fails, so a failed
// transfer is never turned into success by a clean close.
void CloseKeepingFailure(DataFile& file) {
  uint16_t closing = CloseDataFile(file);
  if (closing != 0) Drive.LastResult = closing;
}

enum class Transfer { Pio, Multiple, Dma };

uint16_t ReadBy(Transfer transfer) {
  switch (transfer) {
    case Transfer::Multiple:
      return ReadMultiple(Drive.DriveNumber, Buffer(), Drive.SectorCount);
    case Transfer::Dma:
      return ReadDma(Drive.DriveNumber, Buffer(), Drive.SectorCount);
    case Transfer::Pio:
      break;
  }
  return ReadSectors(Drive.DriveNumber, Buffer(), Drive.SectorCount);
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
  bool addressOk = true;
  bool useFile = TakeAddressWords(Words::AddressCountFile, addressOk);
  if (!addressOk) return Refuse();
  if (useFile && WordsFollowFileName(FileWord(), FileWord())) return Refuse();
  if (!CountFitsBuffer(transfer == Transfer::Multiple)) return Refuse();
  if (!LbaReachable(true)) return RefuseUnreachable();
  NoteDefaultGeometry(Drive.SectorCount);
  DataFile file;
  Drive.LastResult = useFile ? CreateDataFile(file, Interp.FileName) : 0;
  const size_t size = BlockSize();
  const bool showProgress = !ScriptRunning();
  uint16_t driveResult = 0;
  const bool repeated = Interp.LoopCount > 1;
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (showProgress) ShowProgressLine("Reading ");
    Drive.LastResult = driveResult = ReadBy(transfer);
    if (useFile && Drive.LastResult == 0)
      Drive.LastResult = AppendDataBlock(file, Drive.TransferBuffer, size);
  });
  if (showProgress) ConsoleWriteLine();
  ReportDriveResult(Drive.LastResult);
  if (repeated) ReportTransferFailure(Word(0).c_str(), driveResult);
  Interp.LoopCount = 1;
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
  const uint8_t* record = Drive.TransferBuffer;
  ConsoleWriteLine("    " + HexBytes(record, 2) + "    " + HexBytes(record + 2, 1) + "    " +
                   HexBytes(record + 3, 1) + "    " + RecordNumber(record + 4) + "    " +
                   RecordNumber(record + 24));
}
}  // namespace

void CmdRead() { ReadCommand(Transfer::Pio); }

void CmdReadMultiple() { ReadCommand(Transfer::Multiple); }

void CmdReadDma() { ReadCommand(Transfer::Dma); }

namespace {
// Under lba 1 verify moves no data, so its count is not held to the buffer:
// up to 65,536 sectors, by the 48-bit command above 256. SectorCount keeps
// the low 8 bits; the whole count is kept for the next verify without a
// count as long as nothing else changed SectorCount.
constexpr int32_t kMostVerifySectors = 65536;

// The count of this verify; false, with the reason, for one out of range.
bool TakeVerifyCount(uint32_t& count) {
  count = Drive.SectorCount;
  if (Drive.LbaMode == 0) return true;
  const std::string word = Word(2);
  if (word.empty()) {
    if (Interp.WideVerifyCount > 256 &&
        static_cast<uint8_t>(Interp.WideVerifyCount) == Drive.SectorCount)
      count = Interp.WideVerifyCount;
    return true;
  }
  const int32_t given = NumberWord(2);
  if (given < 0 || given > kMostVerifySectors) {
    ConsoleWriteLine("verify takes 0 to 65536 sectors under lba 1, not " + word +
                     ": nothing was sent");
    return false;
  }
  count = static_cast<uint32_t>(given);
  Interp.WideVerifyCount = count;
  return true;
}
}  // namespace

void CmdVerify() {
  bool addressOk = true;
  TakeAddressWords(Words::AddressCount, addressOk);
  uint32_t count = 0;
  if (!addressOk || !TakeVerifyCount(count)) return Refuse();
  if (!LbaReachable(true, count == 0 ? 256u : count)) return RefuseUnreachable();
  NoteDefaultGeometry(count);
  Drive.LastResult = 0;
  const bool showProgress = !ScriptRunning();
  const bool repeated = Interp.LoopCount > 1;
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (showProgress) ShowProgressLine("Verifying ");
    Drive.LastResult = VerifySectors(Drive.DriveNumber, Buffer(), count);
  });
  if (showProgress) ConsoleWriteLine();
  ReportDriveResult(Drive.LastResult);
  if (repeated) ReportTransferFailure("verify", Drive.LastResult);
}

namespace {
uint16_t WriteBy(Transfer transfer) {
  switch (transfer) {
    case Transfer::Multiple:
      return TransferPio(Drive.DriveNumber, kWriteMultiple, Buffer(), Drive.SectorCount);
    case Transfer::Dma:
      return WriteDma(Drive.DriveNumber, Buffer(), Drive.SectorCount);
    case Transfer::Pio:
      break;
  }
  return WriteSectors(Drive.DriveNumber, Buffer(), Drive.SectorCount);
}

void WriteCommand(Transfer transfer) {
  if (transfer == Transfer::Dma && DmaRefused("wdma")) return;
  if (!DataWordsAreNumbers(static_cast<int16_t>(AddressWords() + 1))) return Refuse();
  bool addressOk = true;
  bool useFile = TakeAddressWords(Words::AddressCountFile, addressOk);
  if (!addressOk) return Refuse();
  if (useFile && WordsFollowFileName(FileWord(), FileWord())) return Refuse();
  if ((Drive.LbaMode == 0 && Drive.Sector == 0) || !CountFitsBuffer(transfer == Transfer::Multiple))
    return Refuse();
  if (!LbaReachable(true)) return RefuseUnreachable();
  NoteDefaultGeometry(Drive.SectorCount);
  DataFile file;
  Drive.LastResult = useFile ? OpenDataFile(file, Interp.FileName) : 0;
  const size_t size = BlockSize();
  uint16_t driveResult = 0;
  const bool repeated = Interp.LoopCount > 1;
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (useFile) Drive.LastResult = ReadDataBlock(file, Drive.TransferBuffer, size);
    if (Drive.LastResult != 0) return;  // a short block is not written
    ShowProgressLine("Writing ");
    Drive.LastResult = driveResult = WriteBy(transfer);
  });
  ConsoleWriteLine();
  ReportDriveResult(Drive.LastResult);
  if (repeated) ReportTransferFailure(Word(0).c_str(), driveResult);
  // A file that ends before the loop count is the normal end of the command:
  // the result is then the status of closing the file, as after the last
  // repetition. A failed read of the file or the drive's failure stays.
  if (Drive.LastResult == DataFileShortBlock) Drive.LastResult = 0;
  CloseKeepingFailure(file);
}
}  // namespace

void CmdWrite() { WriteCommand(Transfer::Pio); }

void CmdWriteDma() { WriteCommand(Transfer::Dma); }

void CmdWriteMultiple() { WriteCommand(Transfer::Multiple); }

void CmdTranslate() {
  bool addressOk = true;
  TakeAddressWords(Words::Address, addressOk);
  if (!addressOk || !CountFitsBuffer(false)) return Refuse();
  if (!LbaReachable(false)) return RefuseUnreachable();
  ShowProgressLine("Translating ");
  ConsoleWriteLine(" Cylinder Head Sector   LBA      Hot Cnt");
  Drive.LastResult = 0;
  RepeatByLoopCount(RepeatStop::OnResult, [] {
    Drive.LastResult = TranslateSector(Drive.DriveNumber, Buffer(), Drive.SectorCount);
    ReportDriveResult(Drive.LastResult);
    if (Drive.LastResult == 0) ShowTranslation();
  });
}

void CmdFormat() {
  if (!DataWordsAreNumbers(2)) return Refuse();
  if (!Word(1).empty()) {
    Drive.Cylinder = static_cast<uint16_t>(NumberWord(1));
    Drive.Head = static_cast<uint8_t>(NumberWord(2));
  }
  Drive.SectorCount = 1;
  Drive.LastResult = 0;
  RepeatByLoopCount(RepeatStop::OnResult, [] {
    ShowProgressLine("Formatting ", false);
    Drive.LastResult = FormatTrack(Drive.DriveNumber, Buffer(), Drive.SectorCount);
    ConsoleWrite("\r");
  });
  ReportDriveResultOverProgress(Drive.LastResult);
}

// One sector at the given address, which does not advance.
void CmdErase() {
  if (!DataWordsAreNumbers(AddressWords())) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  bool addressOk = true;
  TakeAddressWords(Words::Address, addressOk);
  if (!addressOk || (Drive.LbaMode == 0 && Drive.Sector == 0)) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  if (Drive.LbaMode != 0) {
    const LbaReach reach = LbaReachOf(Drive.DriveNumber, Drive.Lba, 1, false);
    if (reach != LbaReach::Lba28) {
      ConsoleWriteLine(LbaReachProblem(reach));
      Interp.CommandStatus = StatusInvalidParameter;
      return;
    }
  }
  Drive.LastResult = Drive.LbaMode != 0 ? EraseSectorsAt(Drive.DriveNumber, Buffer(), Drive.Lba, 1)
                                        : EraseSectors(Drive.DriveNumber, Buffer(), Drive.Cylinder,
                                                       Drive.Head, Drive.Sector, 1);
  ReportDriveResult(Drive.LastResult);
  if (Drive.LastResult == 0) ConsoleWriteLine("OK");
}

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kTransferRows[] = {
    {"read", 3, CmdRead,
     "Usage : 'read  [<Cyl> <Head> <Sector> <Count> <Filename>] '\n"
     "Action : Reads <Count> Sectors starting at <Cyl> <Head> <Sector> into \n"
     "         internal Buffer. Buffer Starting Adress is always 0. \n"
     "         If no Parameter is specified the current settings of the\n"
     "         variables Cylinder, Head, Sector and Count are used.\n"
     "         After completion of this command, these vars are updated\n"
     "         to the following sector.\n"
     "         If Filename is specified the read data will be stored in\n"
     "         a file named \"filename\".\n"},
    {"write", 4, CmdWrite,
     "Usage  : 'write  [<Cyl> <Head> <Sector> <Count>] '\n"
     "Action : Writes <Count> Sectors starting at <Cyl> <Head> <Sector> into \n"
     "         internal Buffer. Buffer Starting Adress is always 0. \n"
     "         If no Parameter is specified the current settings of the\n"
     "         variables Cylinder, Head, Sector and Count are used.\n"
     "         After completion of this command, these vars are updated\n"
     "         to the following sector.\n"
     "         If Filename is specified the data will be read from a\n"
     "         file named \"filename\".\n"},
    {"erase", 27, CmdErase,
     "Usage  : 'erase [<Cyl> <Head> <Sector>]'\n"
     "Action : performs the ERASE SECTORS Command for one sector at\n"
     "         <Cyl> <Head> <Sector> and displays OK when it succeeds.\n"
     "         The current address is not changed.\n"},
    {"translate tr", 28, CmdTranslate,
     "Usage  : 'translate [<Cyl> <Head> <Sector>]'\n"
     "Action : performs the TRANSLATE SECTOR Command to the drive and displays\n"
     "         cylinder, head, sector, LBA and hot count of the sector.\n"
     "         If no Parameter is specified the current settings are used.\n"},
    {"format", 29, CmdFormat,
     "Usage  : 'format [<Cyl> <Head>]'\n"
     "Action : performs the FORMAT TRACK Command for track <Cyl> <Head>.\n"
     "         ALL DATA ON THE TRACK WILL BE DESTROYED !\n"
     "         After completion of this command Count is 1.\n"},
    {"verify", 45, CmdVerify,
     "Usage  : 'verify  [<Cyl> <Head> <Sector> <Count>] '\n"
     "Action : performs the READ VERIFY Command for <Count> Sectors starting at\n"
     "         <Cyl> <Head> <Sector>. No data is transferred.\n"
     "         If no Parameter is specified the current settings of the\n"
     "         variables Cylinder, Head, Sector and Count are used.\n"
     "         After completion of this command, these vars are updated\n"
     "         to the following sector.\n"},
    {"rm", 50, CmdReadMultiple,
     "Usage  : 'rm  [<Cyl> <Head> <Sector> <Count> <Filename>] '\n"
     "Action : Reads <Count> Sectors like 'read', with the READ MULTIPLE Command\n"
     "         in blocks of the count set by 'sm'.\n"
     "         If Filename is specified the read data will be stored in\n"
     "         a file named \"filename\".\n"},
    {"rdma", 52, CmdReadDma,
     "Usage  : 'rdma  [<Cyl> <Head> <Sector> <Count> <Filename>] '\n"
     "Action : Reads <Count> Sectors starting at <Cyl> <Head> <Sector> into\n"
     "         internal Buffer with one READ DMA Command, as 'read' does.\n"
     "         The sectors lie one after the other from Buffer Adress 0.\n"
     "         If Filename is specified the read data will be stored in\n"
     "         a file named \"filename\".\n"
     "         DMA works only through the kernel's pass-through (--device);\n"
     "         with host ports and Socket Services nothing is sent.\n"},
    {"wdma", 53, CmdWriteDma,
     "Usage  : 'wdma  [<Cyl> <Head> <Sector> <Count> <Filename>] '\n"
     "Action : Writes <Count> Sectors starting at <Cyl> <Head> <Sector> from\n"
     "         internal Buffer with one WRITE DMA Command, as 'write' does.\n"
     "         If Filename is specified the data will be read from a\n"
     "         file named \"filename\".\n"
     "         DMA works only through the kernel's pass-through (--device);\n"
     "         with host ports and Socket Services nothing is sent.\n"},
    {"wm", 54, CmdWriteMultiple,
     "Usage  : 'wm  [<Cyl> <Head> <Sector> <Count> <Filename>] '\n"
     "Action : Writes <Count> Sectors like 'write', with the WRITE MULTIPLE\n"
     "         Command in blocks of the count set by 'sm'.\n"
     "         If Filename is specified the data will be read from a\n"
     "         file named \"filename\".\n"},
};
}  // namespace

const CommandGroup kTransferCommands = {kTransferRows, std::size(kTransferRows)};
