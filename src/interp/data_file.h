// The data file of read, rm and write: raw sector bytes without header,
// created and appended to by read and rm, read block by block by write.
// Every step returns the value the command puts in LastResult: 0, or an
// error number, with 8000h added whenever fewer bytes moved than asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/files.h"

// Error numbers, derived from the operating system's error.
constexpr uint16_t DataFileNotFound = 2;         // ENOENT, ENOTDIR
constexpr uint16_t DataFileTooManyOpen = 4;      // EMFILE, ENFILE
constexpr uint16_t DataFileAccessDenied = 5;     // EACCES, EPERM, EROFS, EISDIR, and a
                                                 // file refused as in use or planted
constexpr uint16_t DataFileReadFailed = 100;     // any other open or read error
constexpr uint16_t DataFileWriteFailed = 101;    // any write error
constexpr uint16_t DataFileShortBlock = 0x8000;  // fewer bytes moved than asked

enum class DataFileStep { Open, Read, Write };

// The error number of a failed step; 0 for osError 0.
uint16_t DataFileErrorNumber(DataFileStep step, int osError);

// A file BinaryFile refused for what it is (an image in use, a locked file, a
// planted symlink) is named on standard error, scripts included: the refusal
// keeps the user's data safe and must not look like a plain open failure.
// Nothing for other errors.
void ReportRefusedFile(const std::string& path, int osError);

struct DataFile {
  BinaryFile File;
  bool Writing = false;
};

// read and rm: create the file, replacing one of that name.
uint16_t CreateDataFile(DataFile& file, const std::string& path);
// write: open an existing file for reading.
uint16_t OpenDataFile(DataFile& file, const std::string& path);
uint16_t AppendDataBlock(DataFile& file, const uint8_t* data, size_t size);
uint16_t ReadDataBlock(DataFile& file, uint8_t* data, size_t size);
// Closes the file if it is open; 0 when it was not.
uint16_t CloseDataFile(DataFile& file);
