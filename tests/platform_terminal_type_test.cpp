#include "platform/terminal/terminal_type.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A terminal database of two entries, one under its letter and one under
// the letter's code, as the two layouts of the system's database have them.
class TerminalTypeTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vata_terminfo_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/x");
    std::filesystem::create_directories(folder_ + "/76");
    std::filesystem::create_directories(folder_ + "/d/dumb");  // a folder is no entry
    std::ofstream(folder_ + "/x/xtest") << "entry";
    std::ofstream(folder_ + "/76/vtest") << "entry";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(TerminalTypeTest, OnlyAKnownTypeThatIsNotDumbTakesScreenSequences) {
  const std::vector<std::string> folders = {folder_ + "/nosuch", folder_};
  EXPECT_TRUE(TerminalTakesScreenSequences("xtest", folders));
  EXPECT_TRUE(TerminalTakesScreenSequences("vtest", folders));
  for (const char* term : {"", "dumb", "nosuch", "xtes", "../x/xtest", "x/xtest", "d"})
    EXPECT_FALSE(TerminalTakesScreenSequences(term, folders)) << term;
  EXPECT_FALSE(TerminalTakesScreenSequences(nullptr, folders));
  EXPECT_FALSE(TerminalTakesScreenSequences("xtest", {}));
}

TEST_F(TerminalTypeTest, TheFoldersComeInTheLibrarysOrder) {
  const char* home = getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("TERMINFO", "/own", 1);
  setenv("HOME", "/home/u", 1);
  setenv("TERMINFO_DIRS", "/a::/b", 1);
  std::vector<std::string> folders = TerminalDatabaseFolders();
  unsetenv("TERMINFO");
  unsetenv("TERMINFO_DIRS");
  if (home != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  ASSERT_GE(folders.size(), 5u);
  EXPECT_EQ(folders[0], "/own");
  EXPECT_EQ(folders[1], "/home/u/.terminfo");
  EXPECT_EQ(folders[2], "/a");
  EXPECT_EQ(folders[3], "/etc/terminfo");  // the empty entry: the system's folders
  EXPECT_NE(std::find(folders.begin(), folders.end(), "/b"), folders.end());
  EXPECT_EQ(folders.back(), "/usr/local/share/terminfo");
}

}  // namespace
