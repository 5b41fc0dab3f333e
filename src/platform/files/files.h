// Binary files moved in blocks, with the operating system's error numbers, so
// that callers can tell the user exactly what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/file_checks.h"

// How many times this program has created or written a file, so that one
// who keeps a file's contents in memory can tell when they may have changed
// without asking the system every time.
uint64_t FileChangesMade();

class BinaryFile {
 public:
  BinaryFile() = default;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  ~BinaryFile();

  // Each returns false on failure and sets error to errno's value or one of
  // the reasons of file_checks.h. A file of the run (other than a script it
  // runs, which may rewrite itself), a locked file, a block
  // device or socket is refused and left as it was; Create does not follow a
  // symlink that another user owns in a world-writable sticky folder (such
  // as /tmp).
  bool OpenForReading(const std::string& path, int& error);
  bool Create(const std::string& path, int& error);  // replaces an existing file
  // Move up to size bytes; the count actually moved is returned. error is 0
  // unless the system reported a failure (the end of a file is no failure).
  size_t Read(void* data, size_t size, int& error);
  size_t Write(const void* data, size_t size, int& error);
  bool Close(int& error);
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
