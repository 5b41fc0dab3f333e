// A text file read line by line, as scripts are read: a line ends at LF, a CR
// right before the LF (or last in the file) is dropped, and a line longer than the limit is cut
// with the rest of it thrown away. Any byte, NUL included, may stand in a line.
//
// A regular file of up to kMaxInMemory bytes is read whole when it is opened
// and its lines then come from memory, so that jumping about in a script costs
// no file access: its lines are what the file held at the opening. Larger
// regular files and devices are read as a stream. A pipe or FIFO, which can
// be read only once, is always read whole; one larger than kMaxInMemory is
// refused with EFBIG.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

class TextFile {
 public:
  static constexpr off_t kMaxInMemory = 8 << 20;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  ~TextFile();

  // Opens an existing file for reading; on failure returns false and sets
  // error to the operating system's error number.
  bool Open(const std::string& path, int& error);
  // Opens lines held in memory (command lines given on the command line) as
  // if they were a file's; they have no name to be opened by again.
  void OpenText(std::string text);
  void Close();
  bool IsOpen() const { return file_ != nullptr || from_text_; }
  bool FromText() const { return from_text_; }

  // Reads the next line; false when the file is at its end (or not open).
  bool ReadLine(std::string& line);
  // True when no byte is left to read.
  bool AtEnd();
  // Starts again from the first line.
  bool Rewind();

  // The number of the line read last (1 for the first line), also after a
  // Seek to the position after a line; 0 before the first line.
  long LineNumber() const { return next_line_ - 1; }

  // Byte position of the next line, for callers that remember places.
  long Tell() const;
  bool Seek(long position);

  // The open file's descriptor (for fstat), or -1.
  int Descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }
  // The file's status when it was opened.
  const struct stat& OpenedStatus() const { return status_; }
  // True when the lines come from the copy read at the opening.
  bool InMemory() const { return in_memory_; }

 private:
  int ReadWhole();
  long LineStartsBetween(long from, long to);

  std::FILE* file_ = nullptr;
  struct stat status_ {};
  bool in_memory_ = false;
  bool from_text_ = false;
  std::string text_;
  size_t position_ = 0;
  long next_line_ = 1;  // the number of the line the next ReadLine gives
};
