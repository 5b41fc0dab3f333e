// Script files read whole into memory give the same lines, positions and end
// as the same bytes read as a stream.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/script_fixture.h"

namespace {

using namespace std::string_literals;

struct Reading {
  std::vector<std::string> Lines;
  std::vector<long> Positions;
};

// The first count lines of the file with the read position after each.
Reading ReadLines(const std::string& path, size_t count, bool& inMemory) {
  TextFile file;
  int error = 0;
  Reading reading;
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

const std::string kTricky = "plain\nCR LF\r\nlone\rCR\n\r\n\n"s + "nul\0byte\n"s +
                            std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\r\n" +
                            std::string(300, 'c') + "\n" + std::string(254, 'd') + "\r\n" + "last";

TEST_F(TextFileTest, MemoryAndStreamReadTheSameLines) {
  bool small = false, large = false;
  Reading memory = ReadLines(WriteFile("small.txt", kTricky), 100, small);
  // Past the in-memory limit the same bytes are read as a stream.
  std::string padding(TextFile::kMaxInMemory, 'x');
  Reading stream =
      ReadLines(WriteFile("large.txt", kTricky + "\n" + padding), memory.Lines.size(), large);
  EXPECT_TRUE(small);
  EXPECT_FALSE(large);
  ASSERT_EQ(memory.Lines.size(), 11u);
  EXPECT_EQ(memory.Lines, stream.Lines);
  EXPECT_EQ(memory.Positions.front(), stream.Positions.front());
  EXPECT_EQ(std::vector<long>(memory.Positions.begin(), memory.Positions.end() - 1),
            std::vector<long>(stream.Positions.begin(), stream.Positions.end() - 1));
  EXPECT_EQ(memory.Lines[1], "CR LF");
  EXPECT_EQ(memory.Lines[2], "lone\rCR");
  EXPECT_EQ(memory.Lines[3], "");
  EXPECT_EQ(memory.Lines[5], "nul\0byte"s);
  EXPECT_EQ(memory.Lines[6], std::string(255, 'a'));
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

// The same file small enough to be read whole, and padded past the limit so
// that it is read as a stream.
class TextFileKindsTest : public ScriptFixture, public testing::WithParamInterface<bool> {
 protected:
  // Padded after the text, or before it as a first line of its own.
  std::string Write(const std::string& text, bool padFirst = false) {
    if (!GetParam()) return WriteFile("s.txt", text);
    std::string padding(TextFile::kMaxInMemory, ';');
    return WriteFile("s.txt", padFirst ? padding + "\n" + text : text + "\n" + padding);
  }
};

TEST_P(TextFileKindsTest, LoneCrAtTheEndOfTheFileIsDropped) {
  TextFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(Write("a\rb\r\nquit 5\r", true), error));
  std::string line;
  std::vector<std::string> lines;
  while (file.ReadLine(line)) lines.push_back(line);
  if (GetParam()) lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{"a\rb", "quit 5"}));
}

// Line numbers follow reads, rewinds and seeks in both directions, also when
// the last line has no line end.
TEST_P(TextFileKindsTest, LineNumbersFollowEveryMove) {
  TextFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(Write("one\n\nthree\r\nfour\nfive"), error));
  EXPECT_EQ(file.InMemory(), !GetParam());
  std::string line;
  EXPECT_EQ(file.LineNumber(), 0);
  std::vector<long> after;  // position after each line
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(file.LineNumber(), i + 1);
    after.push_back(file.Tell());
  }
  ASSERT_TRUE(file.Seek(after[1]));  // backwards, after line 2
  EXPECT_EQ(file.LineNumber(), 2);
  file.ReadLine(line);
  EXPECT_EQ(line, "three");
  EXPECT_EQ(file.LineNumber(), 3);
  ASSERT_TRUE(file.Rewind());
  EXPECT_EQ(file.LineNumber(), 0);
  ASSERT_TRUE(file.Seek(after[3]));  // forwards, after line 4
  EXPECT_EQ(file.LineNumber(), 4);
  file.ReadLine(line);
  EXPECT_EQ(line, "five");
  EXPECT_EQ(file.LineNumber(), 5);
  if (!GetParam()) {
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(file.LineNumber(), 5);
  }
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(file.LineNumber(), 0);
  ASSERT_TRUE(file.Seek(after[0]));
  EXPECT_EQ(file.LineNumber(), 1);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndStream, TextFileKindsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Stream") : std::string("Memory");
                         });

TEST_F(TextFileTest, EmptyFileAndFolder) {
  TextFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(WriteFile("empty.txt", ""), error));
  EXPECT_TRUE(file.AtEnd());
  std::string line = "x";
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(file.Open(folder_, error));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
