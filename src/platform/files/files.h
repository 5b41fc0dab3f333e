// Binary files moved in blocks, with the operating system's error numbers, so
// that callers can tell the user exactly what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reasons of our own for refusing a file, beside errno's values (which are
// positive).
constexpr int kFileIsReserved = -1;     // a file the run uses itself (an image)
constexpr int kFileIsLocked = -2;       // another program holds a lock on it
constexpr int kFileIsForeignLink = -3;  // another user's symlink in a shared folder

// The files no BinaryFile may open, whatever name reaches them: the images in
// use, registered at start-up by device and inode.
void ReserveFile(uint64_t device, uint64_t inode);
// Empties that list, for a harness that makes new hardware for each run: a
// deleted image's inode number may come back as a data file's.
void ForgetReservedFiles();

// The text for one of the reasons above, or errno's for any other value.
std::string FileErrorText(int error);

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
  // the reasons above. A reserved or locked file is refused and left as it
  // was; Create does not follow a symlink that another user owns in a
  // world-writable sticky folder (such as /tmp).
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
