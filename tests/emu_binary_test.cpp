// The built program with emulated drives: images refused, locked or
// created, and the default card in its data folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/emu_fixture.h"

namespace emutest {
namespace {

// `ExitCode` stays -1 if the program could not be started, which matches none of the codes the
// tests expect.
struct ToolRun {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error
};

// The input sits in single quotes as the format of the shell's printf, which turns `\n` into line
// ends. It must therefore hold no single quote and no stray percent sign.
ToolRun RunTool(const std::string& arguments, const std::string& input) {
  const std::string command = "printf '" + input + "' | " + VATA_BINARY + " " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk{};
  size_t got;
  // Reads to the end of the output before closing, so a long output cannot block the program on a
  // full pipe.
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    run.Output.append(chunk.data(), got);
  // The status of a pipeline is that of its last command, so this is the tool's exit code and not
  // printf's.
  const int status = pclose(pipe);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Returns -1 for a missing file, so a comparison with an expected size fails instead of passing on
// an empty value.
off_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class EmuBinaryTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, so images do not carry over between tests.
  TempFolder folder_;
};

TEST_F(EmuBinaryTest, StartsOnAGivenDriveAndCreatesItsImage) {
  const std::string image = folder_.File("a.img");
  const ToolRun run =
      RunTool("-c --access=ports --drive master=" + image + ",geometry=980/8/32", "inp 7\\nq\\n");
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  // Register 7 is the status register; 50h means ready, with no busy, data request or error bit.
  EXPECT_NE(run.Output.find(">>50"), std::string::npos) << run.Output;
  EXPECT_EQ(SizeOf(image), 980LL * 8 * 32 * 512);
}

TEST_F(EmuBinaryTest, DefaultCardLivesInTheDataFolderAndAnswersInBothModes) {
  // Both runs share the folder, so the second one meets the card image that the first one left
  // there.
  for (const char* access : {"--access=ports", "--access=socket"}) {
    const ToolRun run = RunTool(std::string("-c ") + access, "inp 7\\nq\\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find(">>50"), std::string::npos) << access << run.Output;
  }
  // This is 320 x 2 x 32 sectors of 512 bytes, 10485760 bytes.
  EXPECT_EQ(SizeOf(folder_.File("vata/default.img")), 10 * 1024 * 1024);
}

TEST_F(EmuBinaryTest, ImageOfTheWrongSizeEndsWithCodeTwoAndStaysUntouched) {
  const std::string image = folder_.File("small.img");
  folder_.Write("small.img", "not a drive");
  const ToolRun run = RunTool("-c --drive master=" + image + ",geometry=320/2/32", "q\\n");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Output.find("holds 11 bytes, but geometry 320/2/32 needs at least 10485760 bytes"),
            std::string::npos)
      << run.Output;
  // The size is still the 11 bytes of the text, so the refused image was neither extended nor cut.
  EXPECT_EQ(SizeOf(image), 11);
}

TEST_F(EmuBinaryTest, LockedImageEndsWithCodeTwo) {
  const std::string image = folder_.File("busy.img");
  const int fd = open(image.c_str(), O_RDWR | O_CREAT, 0644);
  // Gives the file the size of a 320/2/32 drive, so that the lock and not the length is the reason
  // for the refusal.
  ASSERT_EQ(ftruncate(fd, 10 * 1024 * 1024), 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const ToolRun run = RunTool("-c --drive master=" + image, "q\\n");
  // The lock lasts as long as the descriptor is open, so it may be closed only after the tool has
  // ended.
  close(fd);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Output.find("busy.img is in use by another program (locked)"), std::string::npos)
      << run.Output;
}

TEST_F(EmuBinaryTest, BadFaultFileEndsWithCodeTwo) {
  // The first line is valid, which shows that the message counts lines from 1 and names the one
  // that fails.
  folder_.Write("bad.txt", "unc 1\nexplode 2\n");
  const ToolRun run = RunTool(
      "-c --drive master=" + folder_.File("f.img") + ",faults=" + folder_.File("bad.txt"), "q\\n");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Output.find("bad.txt line 2: unknown fault \"explode\""), std::string::npos)
      << run.Output;
}

}  // namespace
}  // namespace emutest
