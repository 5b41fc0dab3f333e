#include "interp/completion.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp/command_table.h"

namespace {

using Words = std::vector<std::string>;

class CompletionTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vata_complete_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    for (const char* name : {"script.scr", "sector.bin", "other.bin", ".hidden", "two words"})
      std::ofstream(folder_ + "/" + name) << "x";
    std::filesystem::create_directory(folder_ + "/sub");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

struct CompletionCase {
  const char* before;  // FOLDER stands for the test's folder
  Words expected;      // likewise
};

class CompletionCaseTest : public CompletionTest,
                           public testing::WithParamInterface<CompletionCase> {};

std::string WithFolder(std::string text, const std::string& folder) {
  for (size_t at = text.find("FOLDER"); at != std::string::npos; at = text.find("FOLDER"))
    text.replace(at, 6, folder);
  return text;
}

TEST_P(CompletionCaseTest, OffersWhatTheWordMayBe) {
  const CompletionCase& c = GetParam();
  Words expected;
  for (const std::string& word : c.expected) expected.push_back(WithFolder(word, folder_));
  EXPECT_EQ(CompletionsOfLine(WithFolder(c.before, folder_)), expected) << c.before;
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, CompletionCaseTest,
    testing::Values(
        CompletionCase{"re", {"read", "res", "reset"}}, CompletionCase{"  he", {"help"}},
        CompletionCase{"sa", {"savebuf"}}, CompletionCase{"xyz", {}},
        CompletionCase{"run FOLDER/sc", {"FOLDER/script.scr"}},
        CompletionCase{"lb FOLDER/s", {"FOLDER/script.scr", "FOLDER/sector.bin", "FOLDER/sub/"}},
        CompletionCase{"fn FOLDER/.h", {"FOLDER/.hidden"}},
        CompletionCase{"sb FOLDER/t", {}},  // a name with a blank cannot be given
        CompletionCase{"read 0 0 1 1 FOLDER/o", {"FOLDER/other.bin"}},
        CompletionCase{"write 0 0 1 4 FOLDER/o", {"FOLDER/other.bin"}},
        CompletionCase{"read 0 0 1 FOLDER/o", {}},                     // the count's place
        CompletionCase{"read 0 0  1 FOLDER/o", {"FOLDER/other.bin"}},  // two blanks hold a word
        CompletionCase{"lb FOLDER/script.scr 16 FOLDER/o", {}}, CompletionCase{"echo FOLDER/o", {}},
        CompletionCase{"run FOLDER/nosuch/x", {}}));

TEST_F(CompletionTest, AnEmptyFirstWordOffersEveryKeywordOnce) {
  Words all = CompletionsOfLine("");
  EXPECT_EQ(all.size(), CommandEntries().size());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(CompletionTest, ANameWithoutAFolderIsLookedForInTheCurrentOne) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  Words found = CompletionsOfLine("run s");
  std::filesystem::current_path(before);
  EXPECT_EQ(found, (Words{"script.scr", "sector.bin", "sub/"}));
}

}  // namespace
