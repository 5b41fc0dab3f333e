/*
 * Checks the line history through its file: what one run adds, what the next one loads, and how
 * both keep to a thousand lines of at most 255 characters. Most tests point a history at a path in
 * a fresh folder with UseFile, add lines, and compare the file's own text or the lines in memory
 * with what is expected. The last test needs no file: it sets two environment variables and looks
 * at the path chosen from them.
 */
#include "platform/terminal/line_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class LineHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vata_history_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Neither state nor vata exists yet, so a history that is to keep its lines here has to create
    // both folders first.
    path_ = folder_ + "/state/vata/history";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Reads the file without going through LineHistory, so a mistake in its loading cannot hide one
  // in its saving. A missing file gives no lines.
  std::vector<std::string> FileLines() {
    std::ifstream file(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  static std::vector<std::string> Lines(LineHistory& history) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < history.Size(); ++i) lines.push_back(history.At(i));
    return lines;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(LineHistoryTest, LinesAreKeptForTheNextRunInAPrivateFile) {
  {
    LineHistory first;
    first.UseFile(path_);
    first.Add("read 0 0 1");
    first.Add("read 0 0 1");  // a repeat of the newest is not kept
    first.Add("   ");
    first.Add("");
    first.Add("id");
  }
  // The first history is gone by now, so what is found here and loaded below comes from the file
  // and not from memory.
  EXPECT_EQ(FileLines(), (std::vector<std::string>{"read 0 0 1", "id"}));
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ + "/state/vata").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  LineHistory second;
  second.UseFile(path_);
  EXPECT_EQ(Lines(second), (std::vector<std::string>{"read 0 0 1", "id"}));
}

TEST_F(LineHistoryTest, AtMostAThousandLinesTheNewestLast) {
  LineHistory history;
  history.UseFile(path_);
  // Five lines more than fit: 1005 - 1000 = 5, so "echo 0" to "echo 4" drop out and "echo 5" is
  // the oldest left.
  for (int i = 0; i < 1005; ++i) history.Add("echo " + std::to_string(i));
  std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "echo 5");
  EXPECT_EQ(lines.back(), "echo 1004");
  EXPECT_EQ(history.Size(), 1000u);
  EXPECT_EQ(history.At(0), "echo 5");

  // A longer file written by hand is read as its newest thousand lines.
  {
    std::ofstream file(path_);
    for (int i = 0; i < 1500; ++i) file << "line " << i << "\n";
  }
  LineHistory again;
  again.UseFile(path_);
  ASSERT_EQ(again.Size(), 1000u);
  EXPECT_EQ(again.At(0), "line 500");
  EXPECT_EQ(again.At(999), "line 1499");
}

TEST_F(LineHistoryTest, TwoRunsAtOnceKeepEachOthersLines) {
  LineHistory a, b;
  a.UseFile(path_);
  b.UseFile(path_);
  // Both histories were set up while the file was still missing, so neither has the other's lines
  // in memory. An Add that wrote back just its own lines would lose "from a" or "from b" here.
  a.Add("from a");
  b.Add("from b");
  a.Add("again a");
  EXPECT_EQ(FileLines(), (std::vector<std::string>{"from a", "from b", "again a"}));
}

TEST_F(LineHistoryTest, LongLinesInTheFileAreCutAndBlankOnesSkipped) {
  ASSERT_EQ(system(("mkdir -p '" + folder_ + "/state/vata'").c_str()), 0);
  {
    std::ofstream file(path_);
    // Four lines: 300 characters, which lose their last 45, an empty one, two blanks, and one
    // without a line end, which still counts.
    file << std::string(300, 'x') << "\n\n  \nlast";
  }
  LineHistory history;
  history.UseFile(path_);
  ASSERT_EQ(history.Size(), 2u);
  EXPECT_EQ(history.At(0), std::string(255, 'x'));
  EXPECT_EQ(history.At(1), "last");
}

TEST_F(LineHistoryTest, APlaceThatCannotHoldTheFileIsReportedOnceAndTypingGoesOn) {
  // The history's folder is a file, so nothing can be created below it.
  std::ofstream(folder_ + "/state").put('x');
  LineHistory history;
  history.UseFile(path_);
  testing::internal::CaptureStderr();
  history.Add("one");
  history.Add("two");
  std::string said = testing::internal::GetCapturedStderr();
  // Two lines were added but the message stands once, and both lines can still be recalled from
  // memory.
  EXPECT_EQ(said,
            "vata: cannot create the folder of the line history " + path_ + ": Not a directory\n");
  EXPECT_EQ(Lines(history), (std::vector<std::string>{"one", "two"}));
}

TEST(DefaultHistoryPathTest, FollowsXdgStateHomeElseHome) {
  const char* savedState = std::getenv("XDG_STATE_HOME");
  const char* savedHome = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned; further
  // down the old pointers are just tested for null.
  std::string state = savedState != nullptr ? savedState : "";
  std::string home = savedHome != nullptr ? savedHome : "";

  setenv("HOME", "/home/tester", 1);
  setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(DefaultHistoryPath(), "/var/state/vata/history");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  EXPECT_EQ(DefaultHistoryPath(), "/home/tester/.local/state/vata/history");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(DefaultHistoryPath(), "/home/tester/.local/state/vata/history");

  if (savedState != nullptr) setenv("XDG_STATE_HOME", state.c_str(), 1);
  if (savedHome != nullptr) setenv("HOME", home.c_str(), 1);
}

}  // namespace
