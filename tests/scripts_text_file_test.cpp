// Script files read whole into memory give the same lines, positions and end
// as the same bytes read as a stream.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "scripts/script_fixture.h"

namespace {

using namespace std::string_literals;

// Writes byte strings to files, reads them back through TextFile and compares lines, read
// positions and end of file. ReadLines gathers a Reading from a small file held in memory and from
// a larger one read as a stream, and the two must agree. The other tests drive Seek, Rewind,
// moving, rewriting and failed opens directly.
struct Reading {
  std::vector<std::string> Lines;
  std::vector<long> Positions;
};

// The first count lines of the file with the read position after each.
Reading ReadLines(const std::string& path, size_t count, bool& inMemory) {
  TextFile file;
  int error = 0;
  Reading reading;
  // A fatal ASSERT needs a void function, so a failed open is only recorded here and reading goes
  // on.
  EXPECT_TRUE(file.Open(path, error));
  inMemory = file.InMemory();
  std::string line;
  while (reading.Lines.size() < count && file.ReadLine(line)) {
    reading.Lines.push_back(line);
    reading.Positions.push_back(file.Tell());
  }
  return reading;
}

class TextFileTest : public ScriptFixture {};

// The s suffix keeps the bytes after the embedded NUL, which a plain literal would lose. The runs
// of 254, 255, 256 and 300 letters straddle the 255-character cap on a line.
const std::string kTricky = "plain\nCR LF\r\nlone\rCR\n\r\n\n"s + "nul\0byte\n"s + std::string(255, 'a') +
                            "\r\n" + std::string(256, 'b') + "\r\n" + std::string(300, 'c') + "\n" +
                            std::string(254, 'd') + "\r\n" + "last";

TEST_F(TextFileTest, MemoryAndStreamReadTheSameLines) {
  bool small = false, large = false;
  Reading memory = ReadLines(WriteFile("small.txt", kTricky), 100, small);
  // Past the in-memory limit the same bytes are read as a stream.
  std::string padding(TextFile::kMaxInMemory, 'x');
  // Stopping at the small file's line count keeps the padding out of the comparison.
  Reading stream = ReadLines(WriteFile("large.txt", kTricky + "\n" + padding), memory.Lines.size(), large);
  EXPECT_TRUE(small);
  EXPECT_FALSE(large);
  ASSERT_EQ(memory.Lines.size(), 11u);
  EXPECT_EQ(memory.Lines, stream.Lines);
  EXPECT_EQ(memory.Positions.front(), stream.Positions.front());
  // The last position is left out because "last" ends the small file but is followed by a newline
  // in the large one.
  EXPECT_EQ(std::vector<long>(memory.Positions.begin(), memory.Positions.end() - 1),
            std::vector<long>(stream.Positions.begin(), stream.Positions.end() - 1));
  EXPECT_EQ(memory.Lines[1], "CR LF");
  EXPECT_EQ(memory.Lines[2], "lone\rCR");
  EXPECT_EQ(memory.Lines[3], "");
  EXPECT_EQ(memory.Lines[5], "nul\0byte"s);
  EXPECT_EQ(memory.Lines[6], std::string(255, 'a'));
  // The 256th b is dropped, not returned as a line of its own: the next line already holds c.
  EXPECT_EQ(memory.Lines[7], std::string(255, 'b'));
  EXPECT_EQ(memory.Lines[8], std::string(255, 'c'));
  EXPECT_EQ(memory.Lines[9], std::string(254, 'd'));
  EXPECT_EQ(memory.Lines[10], "last");
}

TEST_F(TextFileTest, SeekAtEndAndRewindInMemory) {
  TextFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(WriteFile("s.txt", "one\ntwo\nthree"), error));
  std::string line;
  file.ReadLine(line);
  long second = file.Tell();
  file.ReadLine(line);
  file.ReadLine(line);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_FALSE(file.ReadLine(line));
  ASSERT_TRUE(file.Seek(second));
  EXPECT_FALSE(file.AtEnd());
  file.ReadLine(line);
  EXPECT_EQ(line, "two");
  ASSERT_TRUE(file.Rewind());
  file.ReadLine(line);
  EXPECT_EQ(line, "one");
  // The read position moves too, so the next line is "two".
  TextFile moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  moved.ReadLine(line);
  EXPECT_EQ(line, "two");
}

TEST_F(TextFileTest, LinesAreThoseOfTheOpening) {
  TextFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(WriteFile("s.txt", "one\ntwo\n"), error));
  WriteFile("s.txt", "changed\n");
  std::string line;
  file.ReadLine(line);
  EXPECT_EQ(line, "one");
}

TEST_F(TextFileTest, EmptyFileAndFolder) {
  TextFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(WriteFile("empty.txt", ""), error));
  EXPECT_TRUE(file.AtEnd());
  // A non-empty start value shows that the failed read clears the line.
  std::string line = "x";
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(file.Open(folder_, error));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
