/*
 * Carries out the steps on a data file and turns each outcome into one 16-bit result. Create and
 * open go through OpenResult, which also reports a refused file; block transfers go through
 * BlockResult, which adds the shortfall bit. Creating or opening sets Writing, which CloseDataFile
 * later uses to choose between the write and read error numbers.
 */
#include "interp/data_file.h"

#include <cerrno>

#include "platform/terminal/error_line.h"

uint16_t DataFileErrorNumber(DataFileStep step, int osError) {
  if (osError == 0) return 0;
  if (osError < 0) return DataFileAccessDenied;  // refused by BinaryFile itself
  // Tested after the negative values, so a refusal is still 5 when writing, but before the switch,
  // so EACCES during a write gives 101, not 5.
  if (step == DataFileStep::Write) return DataFileWriteFailed;
  switch (osError) {
    case ENOENT:
    case ENOTDIR:
      return DataFileNotFound;
    case EMFILE:
    case ENFILE:
      return DataFileTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return DataFileAccessDenied;
    default:
      return DataFileReadFailed;
  }
}

namespace {
uint16_t BlockResult(DataFileStep step, int osError, size_t moved, size_t asked) {
  uint16_t result = DataFileErrorNumber(step, osError);
  // The bit joins whatever number is there: a short write gives 101 with 8000h, which is 8065h.
  if (moved < asked) result |= DataFileShortBlock;
  return result;
}

uint16_t OpenResult(const std::string& path, int error) {
  ReportRefusedFile(path, error);
  return DataFileErrorNumber(DataFileStep::Open, error);
}
}  // namespace

void ReportRefusedFile(const std::string& path, int osError) {
  if (osError < 0) WriteErrorLine("data file " + path + " " + FileErrorText(osError) + "; refused");
}

uint16_t CreateDataFile(DataFile& file, const std::string& path) {
  int error = 0;
  file.Writing = true;
  file.File.Create(path, error);
  return OpenResult(path, error);
}

uint16_t OpenDataFile(DataFile& file, const std::string& path) {
  int error = 0;
  file.Writing = false;
  file.File.OpenForReading(path, error);
  return OpenResult(path, error);
}

uint16_t AppendDataBlock(DataFile& file, const uint8_t* data, size_t size) {
  int error = 0;
  size_t moved = file.File.Write(data, size, error);
  // A write that moved nothing without a reported error still lost data.
  if (moved < size && error == 0) error = ENOSPC;
  return BlockResult(DataFileStep::Write, error, moved, size);
}

uint16_t ReadDataBlock(DataFile& file, uint8_t* data, size_t size) {
  int error = 0;
  // Unlike in AppendDataBlock, a short count without an error stays error 0, so 200 bytes read of
  // 512 asked gives 8000h alone.
  size_t moved = file.File.Read(data, size, error);
  return BlockResult(DataFileStep::Read, error, moved, size);
}

uint16_t CloseDataFile(DataFile& file) {
  if (!file.File.IsOpen()) return 0;
  int error = 0;
  file.File.Close(error);
  // A written file that fails to close may not hold all of its data.
  return DataFileErrorNumber(file.Writing ? DataFileStep::Write : DataFileStep::Read, error);
}
