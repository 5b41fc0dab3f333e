#include <iterator>
// Buffer and file commands: show the buffer, set its position, load it from
// and save it to files, and set the current file name.
#include <string>

#include "display/format.h"
#include "display/screens.h"
#include "drive/drive_state.h"
#include "interp/command_table.h"
#include "interp/data_file.h"
#include "interp/file_name_word.h"
#include "interp/interp_state.h"
#include "interp/words.h"
#include "platform/files/files.h"
#include "platform/terminal/console.h"

namespace {
constexpr int kDumpBytes = 256;
constexpr uint16_t kHighestBufferOffset = 0x3E00;

// The displays read a fixed number of bytes from BufferOffset; a position
// whose bytes would pass the end of the TransferBuffer is refused rather
// than shown from memory that is not the buffer's.
bool FitsInBuffer(int bytes) { return Interp.BufferOffset + bytes <= kTransferBufferSize; }

void ShowBufferAs(const std::string& form) {
  bool dump = form.empty() || form == "hex";
  if (!dump && form != "part" && form != "id") return;
  if (!FitsInBuffer(dump ? kDumpBytes : kSectorSize)) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  const uint8_t* place = Drive.TransferBuffer + Interp.BufferOffset;
  if (form.empty()) {
    ConsoleWriteLine("Buffer Offset : " + HexString(Interp.BufferOffset, 4));
    DumpBuffer(place);
  } else if (form == "hex") {
    DumpBuffer(place);
  } else if (form == "part") {
    ShowPartitionTable(place);
  } else {
    ShowDriveInformation(place);
  }
}

struct FileWindow {
  uint16_t Size;
  uint16_t Offset;
};

// Steps 1 to 4 shared by lb and sb; false when the command ends there. An
// accepted window lies inside the first 16,384 bytes of the buffer. A count
// that is no number (the rest of a name cut at its blank among them) counts
// as 0 and is refused with the window; a word after the offset cannot be a
// count or an offset and is named.
bool TakeFileWindow(FileWindow& window, bool& rejected) {
  rejected = false;
  Interp.FileName = Word(1);
  if (Interp.FileName.empty() || WordsFollowFileName(1, 3)) {
    Interp.CommandStatus = StatusInvalidParameter;
    return false;
  }
  window.Size = Word(2).empty() ? kFileWindowSize : static_cast<uint16_t>(NumberWord(2));
  window.Offset = Word(3).empty() ? Interp.BufferOffset : static_cast<uint16_t>(NumberWord(3));
  if (window.Size == 0 || window.Offset + window.Size > kFileWindowSize) {
    Interp.CommandStatus = StatusInvalidParameter;
    rejected = true;
  }
  return true;
}

void ReportBytes(size_t moved, const char* what) {
  ConsoleWriteLine(std::to_string(static_cast<uint16_t>(moved)) + what);
}
}  // namespace

void CmdDumpBuffer() {
  std::string offset = Word(1);
  if (!offset.empty()) Interp.BufferOffset = static_cast<uint16_t>(ParseNumber(offset).Value);
  ShowBufferAs(Word(2));
  Interp.BufferOffset = static_cast<uint16_t>(Interp.BufferOffset + kDumpBytes);
}

void CmdBufferOffset() {
  std::string word = Word(1);
  if (word.empty()) {
    ConsoleWriteLine("Current Buffer Offset is 0x" + HexString(Interp.BufferOffset, 4));
    return;
  }
  ParsedNumber number = ParseNumber(word);
  // A negative number would land far outside the window as a 16-bit offset.
  if (number.ErrorPosition != 0 || number.Value < 0 || number.Value > kHighestBufferOffset) {
    Interp.BufferOffset = 0;
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Interp.BufferOffset = static_cast<uint16_t>(number.Value);
}

void CmdLoadBuffer() {
  FileWindow window{};
  bool rejected = false;
  if (!TakeFileWindow(window, rejected)) return;
  size_t moved = 0;
  if (!rejected) {
    BinaryFile file;
    int error = 0;
    if (file.OpenForReading(Interp.FileName, error)) {
      moved = file.Read(Drive.TransferBuffer + window.Offset, window.Size, error);
      file.Close(error);
    } else {
      ReportRefusedFile(Interp.FileName, error);
    }
    if (moved != window.Size) ConsoleWrite("File read Error, ");
  }
  ReportBytes(moved, " bytes read");
}

void CmdSaveBuffer() {
  FileWindow window{};
  bool rejected = false;
  if (!TakeFileWindow(window, rejected)) return;
  size_t moved = 0;
  if (!rejected) {
    BinaryFile file;
    int error = 0;
    bool closed = false;
    if (file.Create(Interp.FileName, error)) {
      moved = file.Write(Drive.TransferBuffer + window.Offset, window.Size, error);
      closed = file.Close(error);
    } else {
      ReportRefusedFile(Interp.FileName, error);
    }
    // Some file systems report a failed write only when the file is closed.
    if (moved != window.Size || !closed) ConsoleWrite("File Write Error, ");
  }
  ReportBytes(moved, " bytes written");
}

void CmdFileName() {
  if (WordsFollowFileName(1, 1)) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Interp.FileName = Word(1);
}

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kBufferRows[] = {
    {"db dump", 8, CmdDumpBuffer,
     "Usage  : 'db [ Offset ]'\n"
     "Action : Displays Contents of internal Buffer, starting at\n"
     "         [Offset]. If the Offset Parameter is not specified \n"
     "         the internal variable 'Buffer Offset' is used.\n"
     "         After compeletion of this command, the internal \n"
     "         variable 'Buffer Offset' is incremented by 256\n"},
    {"bo bufofs", 10, CmdBufferOffset,
     "Usage  : 'bo [offset]'\n"
     "Action : Sets the internal variable Buffer Offset to [Offset]. If no para-\n"
     "         meter is specified the current Buffer Offset is displayed.\n"},
    {"lb loadbuf", 13, CmdLoadBuffer,
     "Usage  : 'lb [Filename] [Count] [Buffer Offset]'\n"
     "Action : Loads [Count] bytes from [Filename] into internal Buffer.\n"
     "         If [Count] is not specified the whole Buffer (16384 bytes) is\n"
     "         loaded.If [Buffer Offset] is not specified the internal variable\n"
     "         'Buffer Ofs' is used.\n"},
    {"sb savebuf", 14, CmdSaveBuffer,
     "Usage  : 'sb [Filename] [Count] [Buffer Offset]'\n"
     "Action : Saves [Count] bytes from Internal Buffer to [Filename].\n"
     "         If [Count] is not specified the whole Buffer (16384 bytes) is\n"
     "         saved.If [Buffer Offset] is not specified the internal variable\n"
     "         'Buffer Ofs' is used.\n"
     "         WARNING ! Existing file are overwritten.\n"},
    {"fn filename", 34, CmdFileName,
     "Usage  : 'fn [Filename]'\n"
     "Action : Sets the internal variable Filename, which scripts read as\n"
     "         @filename. If no Parameter is specified the name is cleared.\n"},
};
}  // namespace

const CommandGroup kBufferCommands = {kBufferRows, std::size(kBufferRows)};
