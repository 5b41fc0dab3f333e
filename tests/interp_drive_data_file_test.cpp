#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "interp/data_file.h"
#include "interp/interp_state.h"
#include "support/drivecmds_fixture.h"

namespace {

struct MappingCase {
  DataFileStep step;
  int osError;
  uint16_t number;
};

class DataFileMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(DataFileMappingTest, MapsTheSystemError) {
  EXPECT_EQ(DataFileErrorNumber(GetParam().step, GetParam().osError), GetParam().number);
}

using S = DataFileStep;
INSTANTIATE_TEST_SUITE_P(
    DataFile, DataFileMappingTest,
    testing::Values(MappingCase{S::Open, 0, 0}, MappingCase{S::Open, ENOENT, 2},
                    MappingCase{S::Open, ENOTDIR, 2}, MappingCase{S::Open, EMFILE, 4},
                    MappingCase{S::Open, ENFILE, 4}, MappingCase{S::Open, EACCES, 5},
                    MappingCase{S::Open, EPERM, 5}, MappingCase{S::Open, EROFS, 5},
                    MappingCase{S::Open, EISDIR, 5}, MappingCase{S::Open, ENAMETOOLONG, 100},
                    MappingCase{S::Open, ELOOP, 100}, MappingCase{S::Open, ENOSPC, 100},
                    MappingCase{S::Read, EIO, 100}, MappingCase{S::Read, EISDIR, 5},
                    MappingCase{S::Read, 0, 0}, MappingCase{S::Write, ENOSPC, 101},
                    MappingCase{S::Write, EDQUOT, 101}, MappingCase{S::Write, EFBIG, 101},
                    MappingCase{S::Write, EIO, 101}, MappingCase{S::Write, EACCES, 101},
                    MappingCase{S::Write, 0, 0}));

using DataFileTest = DriveCommandTest;

TEST_F(DataFileTest, CreateAppendAndReadBack) {
  DataFile out;
  std::vector<uint8_t> block(1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(CreateDataFile(out, Path("a.bin")), 0);
  EXPECT_EQ(AppendDataBlock(out, block.data(), block.size()), 0);
  EXPECT_EQ(AppendDataBlock(out, block.data(), 512), 0);
  EXPECT_EQ(CloseDataFile(out), 0);
  EXPECT_EQ(ReadFile(Path("a.bin")).size(), 1536u);

  DataFile in;
  std::vector<uint8_t> back(1024);
  ASSERT_EQ(OpenDataFile(in, Path("a.bin")), 0);
  EXPECT_EQ(ReadDataBlock(in, back.data(), back.size()), 0);
  EXPECT_EQ(back, block);
  // Only 512 bytes are left: a short block alone.
  EXPECT_EQ(ReadDataBlock(in, back.data(), back.size()), 0x8000);
  EXPECT_EQ(ReadDataBlock(in, back.data(), back.size()), 0x8000);
  EXPECT_EQ(CloseDataFile(in), 0);
  EXPECT_EQ(CloseDataFile(in), 0);  // closing a closed file is no failure
}

TEST_F(DataFileTest, CreateReplacesAnExistingFile) {
  WriteFile(Path("old.bin"), std::vector<uint8_t>(5000, 1));
  DataFile out;
  ASSERT_EQ(CreateDataFile(out, Path("old.bin")), 0);
  EXPECT_EQ(CloseDataFile(out), 0);
  EXPECT_TRUE(ReadFile(Path("old.bin")).empty());
}

TEST_F(DataFileTest, FailuresAsARootTestCanProduceThem) {
  DataFile file;
  EXPECT_EQ(OpenDataFile(file, Path("nosuch.bin")), 2);
  EXPECT_EQ(CreateDataFile(file, Path("nosuch/out.bin")), 2);
  EXPECT_EQ(OpenDataFile(file, folder_), 5);  // a folder
  EXPECT_EQ(CreateDataFile(file, folder_), 5);
  WriteFile(Path("plain"), {1});
  EXPECT_EQ(OpenDataFile(file, Path("plain/x")), 2);  // ENOTDIR
}

TEST_F(DataFileTest, FullDiskIsAWriteErrorWithShortfall) {
  DataFile out;
  ASSERT_EQ(CreateDataFile(out, "/dev/full"), 0);
  std::vector<uint8_t> block(512, 0xAA);
  EXPECT_EQ(AppendDataBlock(out, block.data(), block.size()), 0x8000 | 101);
  EXPECT_EQ(CloseDataFile(out), 0);
}

}  // namespace

// A file name ends at the first blank. A line with more words after the name
// than the command takes names a file with a blank in it (or is mistyped):
// it is refused before any file or sector is touched, with a message. For
// lb and sb the name's second half stands where the count goes, and the
// count that is no number is refused as the count 0.
struct BlankInNameCase {
  const char* line;  // FOLDER stands for the test's folder
  const char* says = "a file name ends at the first blank";
  friend void PrintTo(const BlankInNameCase& c, std::ostream* os) { *os << c.line; }
};

class FileNameWithBlankTest : public EmulatedDriveTest,
                              public testing::WithParamInterface<BlankInNameCase> {};

TEST_P(FileNameWithBlankTest, IsRefusedAndTouchesNothing) {
  StartDrive();
  WriteFile(Path("my"), {1, 2, 3});
  Interp.FileName = "before.bin";
  std::string line = GetParam().line;
  line.replace(line.find("FOLDER"), 6, folder_);
  Run(line);
  EXPECT_EQ(Interp.CommandStatus, StatusInvalidParameter);
  EXPECT_NE(console_.Output().find(GetParam().says), std::string::npos) << console_.Output();
  EXPECT_EQ(ReadFile(Path("my")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadFile(image_), Pattern(0, kTotalSectors));
  if (line.rfind("fn ", 0) == 0) {
    EXPECT_EQ(Interp.FileName, "before.bin");
  }
}

INSTANTIATE_TEST_SUITE_P(DataFile, FileNameWithBlankTest,
                         testing::Values(BlankInNameCase{"fn FOLDER/my file.bin"},
                                         BlankInNameCase{"read 0 0 1 1 FOLDER/my file.bin"},
                                         BlankInNameCase{"rm 0 0 1 1 FOLDER/my file.bin"},
                                         BlankInNameCase{"write 0 0 1 1 FOLDER/my file.bin"},
                                         BlankInNameCase{"sb FOLDER/my file.bin",
                                                         "0 bytes written"},
                                         BlankInNameCase{"sb FOLDER/my 16 0 x"},
                                         BlankInNameCase{"lb FOLDER/my file.bin", "0 bytes read"},
                                         BlankInNameCase{"lb FOLDER/my 16 $10 0"}));

TEST_F(DataFileTest, TrailingBlanksAfterAFileNameAreNoExtraWord) {
  Run("fn " + Path("a.bin") + "   ");
  EXPECT_EQ(Interp.CommandStatus, StatusDone);
  EXPECT_EQ(Interp.FileName, Path("a.bin"));
}
