// db, bo, lb, sb and fn against the TransferBuffer and files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "support/script_fixture.h"

namespace {

class BufferCommandTest : public ScriptFixture {
 protected:
  // Fills the buffer with the low byte of i * 7. As 7 is odd, no two of 256 consecutive bytes are
  // equal, so a transfer that lands a few bytes off shows up. Tests below recompute the same
  // formula to tell untouched bytes from loaded ones.
  void SetUp() override {
    ScriptFixture::SetUp();
    for (int i = 0; i < kTransferBufferSize; ++i)
      Drive.TransferBuffer[i] = static_cast<uint8_t>(i * 7);
  }
};

// Without an argument db shows the page at Interp.BufferOffset and then moves the offset on by
// 256, so three calls end at 0x300. The 21 characters compared are the 16 of the heading, four hex
// digits and the line end.
TEST_F(BufferCommandTest, DbPagesThroughTheBuffer) {
  for (const char* offset : {"0000", "0100", "0200"}) {
    std::string out = Run("db");
    EXPECT_EQ(out.substr(0, 21), std::string("Buffer Offset : ") + offset + "\n") << offset;
    EXPECT_EQ(Interp.CommandStatus, StatusDone);
  }
  EXPECT_EQ(Interp.BufferOffset, 0x300);
}

// An offset argument replaces the current one before the advance: $20 ends at 0x120. An unknown
// form such as xyz prints nothing but still advances, and hex leaves out the offset heading.
TEST_F(BufferCommandTest, DbFormsAndTheirAdvance) {
  EXPECT_EQ(Run("db 0 xyz"), "");
  EXPECT_EQ(Interp.BufferOffset, 0x100);
  EXPECT_NE(Run("db 0 part").find(" Nr.  Boot  Sys"), std::string::npos);
  EXPECT_EQ(Interp.BufferOffset, 0x100);
  EXPECT_EQ(Run("dump $20 hex").find("Buffer Offset"), std::string::npos);
  EXPECT_EQ(Interp.BufferOffset, 0x120);
}

struct EdgeCase {
  const char* line;
  bool refused;
  // Sixteen bits wide like the expected wrap: $FF00 plus 0x100 gives 0x0000.
  uint16_t after;
};

class DbEdgeTest : public BufferCommandTest, public testing::WithParamInterface<EdgeCase> {};

// Nothing is shown from beyond the 32,768-byte buffer; the offset still
// advances by 256, so paging goes on and wraps.
TEST_P(DbEdgeTest, NeverShowsBeyondTheBuffer) {
  const EdgeCase& c = GetParam();
  std::string out = Run(c.line);
  EXPECT_EQ(Interp.CommandStatus, c.refused ? StatusInvalidParameter : StatusDone) << c.line;
  if (c.refused) {
    EXPECT_EQ(out, kInvalid) << c.line;
  }
  EXPECT_EQ(Interp.BufferOffset, c.after) << c.line;
}

// A plain page needs 256 bytes: $7F00 + 0x100 is 0x8000, just the buffer's size, so $7F01 is
// refused. The part and id forms need 512, which makes $7E00 their last offset, yet they advance
// by 256 as well. The unknown form xyz shows nothing and so is accepted even at $FFFF, which wraps
// to 0x00FF. A word that is no number counts as offset 0.
INSTANTIATE_TEST_SUITE_P(
    Edges, DbEdgeTest,
    testing::Values(EdgeCase{"db $7F00", false, 0x8000}, EdgeCase{"db $7F01", true, 0x8001},
                    EdgeCase{"db $8000", true, 0x8100}, EdgeCase{"db $FF00 hex", true, 0x0000},
                    EdgeCase{"db $7E00 part", false, 0x7F00}, EdgeCase{"db $7E01 id", true, 0x7F01},
                    EdgeCase{"db $7F00 part", true, 0x8000},
                    EdgeCase{"db $FFFF xyz", false, 0x00FF}, EdgeCase{"db -256", true, 0x0000},
                    EdgeCase{"db x", false, 0x0100}));

struct BoCase {
  const char* line;
  uint16_t offset;
  int16_t status;
};

class BoTest : public BufferCommandTest, public testing::WithParamInterface<BoCase> {};

TEST_P(BoTest, AcceptsTheWindowOnly) {
  const BoCase& c = GetParam();
  // Starts away from 0, so that the 0 expected after a refused line proves a reset and not an
  // offset left alone.
  Interp.BufferOffset = 0x100;
  Run(c.line);
  EXPECT_EQ(Interp.BufferOffset, c.offset) << c.line;
  EXPECT_EQ(Interp.CommandStatus, c.status) << c.line;
}

// The highest offset is $3E00, 15872, which leaves one 512-byte sector before 16384. 3E00 without
// the $ is no number. The low 16 bits of $10000 are 0, a valid offset, so only the status shows
// that the full value was checked.
INSTANTIATE_TEST_SUITE_P(Offsets, BoTest,
                         testing::Values(BoCase{"bo $3E00", 0x3E00, 0}, BoCase{"bo 0", 0, 0},
                                         BoCase{"bo 512", 512, 0}, BoCase{"bo $3E01", 0, -2},
                                         BoCase{"bo x", 0, -2}, BoCase{"bo 3E00", 0, -2},
                                         BoCase{"bo -1", 0, -2}, BoCase{"bo $10000", 0, -2}));

TEST_F(BufferCommandTest, BoShowsTheOffset) {
  Interp.BufferOffset = 0x3A0;
  EXPECT_EQ(Run("bo"), "Current Buffer Offset is 0x03A0\n");
}

struct WindowCase {
  // A % here and in output stands for the test's folder, which is put in when the test runs. The
  // invalid-parameter line is not part of output: the test appends it when status is -2.
  const char* line;
  const char* output;
  int16_t status;
};

class LoadWindowTest : public BufferCommandTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(LoadWindowTest, LoadsInsideTheFirst16K) {
  const WindowCase& c = GetParam();
  // Longer than the 16384-byte window, so a full load ends at the window's limit and not at the
  // end of the file.
  WriteFile("f.bin", std::string(20000, 'A'));
  std::string line = c.line;
  // Each search starts again at the front, so this loop ends only if folder_ itself holds no %.
  for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%'))
    line.replace(at, 1, folder_);
  std::string output = c.output;
  for (size_t at = output.find('%'); at != std::string::npos; at = output.find('%'))
    output.replace(at, 1, folder_);
  EXPECT_EQ(Run(line), output + (c.status == -2 ? kInvalid : "")) << c.line;
  EXPECT_EQ(Interp.CommandStatus, c.status) << c.line;
}

// Count plus offset may reach 16384 but not pass it: 256 + $3F00 is 16384 and loads, 512 + $3F00
// is 16640 and is refused. Without a count the whole window is asked for. A count that is no
// number is refused, while such a word as offset is not. File errors print their own message and
// leave the status at 0, unlike refused parameters.
INSTANTIATE_TEST_SUITE_P(
    Windows, LoadWindowTest,
    testing::Values(
        WindowCase{"lb %/f.bin", "16384 bytes read\n", 0},
        WindowCase{"lb %/f.bin 0", "0 bytes read\n", -2},
        WindowCase{"lb %/f.bin 512 $3F00", "0 bytes read\n", -2},
        WindowCase{"lb %/f.bin 256 $3F00", "256 bytes read\n", 0},
        WindowCase{"lb %/f.bin 1 16383", "1 bytes read\n", 0},
        WindowCase{"lb %/f.bin 1 16384", "0 bytes read\n", -2},
        WindowCase{"lb %/f.bin -1", "0 bytes read\n", -2},
        WindowCase{"lb %/f.bin 65536", "0 bytes read\n", -2},
        WindowCase{"lb %/f.bin 16 $FFFF", "0 bytes read\n", -2},
        WindowCase{"lb %/f.bin x", "0 bytes read\n", -2},
        WindowCase{"lb %/my f.bin", "0 bytes read\n", -2},
        WindowCase{"sb %/my out.bin", "0 bytes written\n", -2},
        WindowCase{"lb %/f.bin 16 0 x",
                   " '%/f.bin' is followed by 'x': a file name ends at the first blank\n", -2},
        WindowCase{"loadbuf %/f.bin 100 x", "100 bytes read\n", 0}, WindowCase{"lb", "", -2},
        WindowCase{"lb %/nosuch.bin", "File read Error, 0 bytes read\n", 0},
        WindowCase{"lb .", "File read Error, 0 bytes read\n", 0},
        WindowCase{"sb %/out.bin 512", "512 bytes written\n", 0},
        WindowCase{"savebuf %/out.bin 512 $3F00", "0 bytes written\n", -2},
        WindowCase{"sb", "", -2},
        WindowCase{"sb /nonexistent/out.bin 16", "File Write Error, 0 bytes written\n", 0}));

// The bytes before the end of the file are kept despite the error: index 999 is the last one
// loaded, and index 1000 still holds the pattern from SetUp.
TEST_F(BufferCommandTest, ShortFileLoadsAsFarAsItGoes) {
  std::string path = WriteFile("k.bin", std::string(1000, 'K'));
  EXPECT_EQ(Run("lb " + path), "File read Error, 1000 bytes read\n");
  EXPECT_EQ(Drive.TransferBuffer[999], 'K');
  EXPECT_EQ(Drive.TransferBuffer[1000], static_cast<uint8_t>(1000 * 7));
  EXPECT_EQ(Interp.FileName, path);
}

// The db call moves the offset to 0x100. The default count stays 16384 and is not shortened to
// fit, so the bare lb would pass the window's end and is refused. With count 16 the bytes 0x100 to
// 0x10F are loaded, and lb itself does not move the offset.
TEST_F(BufferCommandTest, DefaultOffsetIsBufferOffset) {
  std::string path = WriteFile("k.bin", std::string(16384, 'K'));
  Run("db");
  EXPECT_EQ(Run("lb " + path), "0 bytes read\n" + kInvalid);
  EXPECT_EQ(Run("lb " + path + " 16"), "16 bytes read\n");
  EXPECT_EQ(Drive.TransferBuffer[0x100], 'K');
  EXPECT_EQ(Drive.TransferBuffer[0x110], static_cast<uint8_t>(0x110 * 7));
  EXPECT_EQ(Interp.BufferOffset, 0x100);
}

// A name cut at its blank leaves a count that is no number: the count 0 is
// refused before any file is created or read.
TEST_F(BufferCommandTest, ANameWithABlankTouchesNoFile) {
  Run("sb " + folder_ + "/my file.bin");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/my"));
  EXPECT_EQ(Interp.CommandStatus, -2);
}

// The old 5000 bytes must not remain behind the 512 new ones. In the second save the offset 1 on
// the line overrides BufferOffset, so the file holds the pattern bytes of 1 to 3: 7, 14 and 21.
TEST_F(BufferCommandTest, SaveWritesTheWindowAndReplacesTheFile) {
  std::string path = WriteFile("out.bin", std::string(5000, 'Z'));
  Interp.BufferOffset = 0x200;
  EXPECT_EQ(Run("sb " + path + " 512"), "512 bytes written\n");
  std::string saved = ReadFile("out.bin");
  ASSERT_EQ(saved.size(), 512u);
  EXPECT_EQ(std::memcmp(saved.data(), Drive.TransferBuffer + 0x200, 512), 0);
  EXPECT_EQ(Run("sb " + path + " 3 1"), "3 bytes written\n");
  EXPECT_EQ(ReadFile("out.bin"), std::string({7, 14, 21}));
}

// The command without a name clears the stored one; it does not show it.
TEST_F(BufferCommandTest, FileNameSetsAndClears) {
  Run("fn data.bin");
  EXPECT_EQ(Interp.FileName, "data.bin");
  EXPECT_EQ(Run("echo @filename"), "data.bin  \n");
  Run("filename");
  EXPECT_EQ(Interp.FileName, "");
}

}  // namespace
