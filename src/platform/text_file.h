// A text file read line by line, as scripts are read: a line ends at LF, a CR
// right before the LF is dropped, and a line longer than the limit is cut with
// the rest of it thrown away. Any byte, NUL included, may stand in a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TextFile {
 public:
  static constexpr size_t kMaxLine = 255;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  ~TextFile();

  // Opens an existing file for reading; on failure returns false and sets
  // error to the operating system's error number.
  bool Open(const std::string& path, int& error);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Reads the next line; false when the file is at its end (or not open).
  bool ReadLine(std::string& line);
  // True when no byte is left to read.
  bool AtEnd();
  // Starts again from the first line.
  bool Rewind();

  // Byte position of the next line, for callers that remember places.
  long Tell() const;
  bool Seek(long position);

  // The open file's descriptor (for fstat), or -1.
  int Descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }

 private:
  std::FILE* file_ = nullptr;
};
