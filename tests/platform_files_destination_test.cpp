// Files written as destinations (reports, the history): what replaces a
// file, what is written into, and what is refused and left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/file_checks.h"

namespace {

// Gives each test a fresh folder under /tmp, so modes, links and leftovers can be checked exactly
// and no test meets another's files.
class DestinationTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vata_destination_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // Reservations live outside the fixture, and a file system may give a deleted file's inode
    // number to a new one: without this call a later test's file could be refused as reserved.
    ForgetReservedFiles();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static std::string Text(const std::string& path) {
    std::stringstream text;
    // A file that is missing or empty puts nothing into the stream, so both read as "".
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  static void Put(const std::string& path, const std::string& text, mode_t mode) {
    // The unnamed stream is closed at the end of this statement, so the text is written before
    // chmod, and a mode such as 0444 cannot block it.
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  std::string folder_;
};

TEST_F(DestinationTest, AReplacedFileKeepsItsModeAndALinkStaysALink) {
  Put(Path("report.json"), "old", 0640);
  ASSERT_EQ(symlink(Path("report.json").c_str(), Path("link").c_str()), 0);
  // The mode asked, 0644, differs from the file's 0640, so the check below tells a kept mode from
  // a newly set one.
  EXPECT_EQ(WriteDestination(Path("link"), "new", 0644), 0);
  struct stat info {};
  ASSERT_EQ(lstat(Path("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(Path("report.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Text(Path("report.json")), "new");
  // Nothing else is left in the folder.
  EXPECT_EQ(std::system(("test $(ls -A '" + folder_ + "' | wc -l) -eq 2").c_str()), 0);
}

TEST_F(DestinationTest, ANewFileGetsTheModeAsked) {
  EXPECT_EQ(WriteDestination(Path("history"), "line\n", 0600), 0);
  struct stat info {};
  ASSERT_EQ(stat(Path("history").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Each refused file is as it was afterwards, and the reason is ours.
TEST_F(DestinationTest, RefusedFilesAreLeftAsTheyWere) {
  Put(Path("protected"), "keep", 0444);
  Put(Path("image"), "card", 0644);
  struct stat image {};
  ASSERT_EQ(stat(Path("image").c_str(), &image), 0);
  // The reservation is made by device and inode; no path is passed.
  ReserveFile(image.st_dev, image.st_ino, FileRole::Image);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  const struct {
    const char* name;
    int reason;
  } cases[] = {{"protected", kFileIsWriteProtected},
               {"image", kFileIsReserved},
               {"dangling", kFileIsDanglingLink},
               {"folder", kFileIsFolder}};
  for (const auto& c : cases) {
    EXPECT_EQ(WriteDestination(Path(c.name), "new", 0644), c.reason) << c.name;
  }
  EXPECT_EQ(Text(Path("protected")), "keep");
  EXPECT_EQ(Text(Path("image")), "card");
  EXPECT_NE(access(Path("nowhere").c_str(), F_OK), 0) << "the link's target was made";
  // The history's rule: a device is not its file.
  EXPECT_EQ(WriteDestination("/dev/null", "x", 0600, true), kFileIsNotRegular);
}

TEST_F(DestinationTest, AFifoIsWrittenIntoAndNotWaitedFor) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // No reader: not written, and no wait.
  EXPECT_EQ(WriteDestination(Path("fifo"), "x", 0644), ENXIO);
  // O_NONBLOCK lets the read end open at once with no writer there; while it is open, the kind of
  // write that gave ENXIO above succeeds.
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WriteDestination(Path("fifo"), "through", 0644), 0);
  char got[16] = {};
  // "through" is 7 bytes, and the zeroed buffer of 16 leaves an end mark after it for the string
  // comparison.
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  close(reader);
  struct stat info {};
  ASSERT_EQ(lstat(Path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(DestinationTest, ASourceThatIsAFifoIsNotOpenedWhenOnlyAFileWillDo) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  int error = 0;
  EXPECT_LT(OpenSource(Path("fifo"), true, error), 0);  // would hang if it were opened
  EXPECT_EQ(error, kFileIsNotRegular);
}

}  // namespace
