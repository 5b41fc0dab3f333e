// Replays the inputs kept in tests/fuzz_regressions through the fuzz
// harness: each ran into a hazard once (or is a hand-made case of one) and
// must run to its end, with the script file closed and the console sound.
// The sanitizer build of the tests turns any read outside a buffer into a
// failure here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interp/interp_state.h"
#include "support/interp_harness.h"

namespace {

std::vector<std::string> RegressionInputs() {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(VATA_SOURCE_DIR "/tests/fuzz_regressions")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class FuzzRegressionTest : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegressionTest, RunsToItsEnd) {
  std::ifstream in(VATA_SOURCE_DIR "/tests/fuzz_regressions/" + GetParam(), std::ios::binary);
  std::string input(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(input.empty());
  char pattern[] = "/tmp/vata-fuzz-regression-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string before = std::filesystem::current_path();
  {
    harness::InterpreterHarness runner(pattern);
    EXPECT_TRUE(runner.Run(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
    EXPECT_FALSE(Interp.ScriptFile.IsOpen());
    // A second run of the same input behaves the same: nothing is left over.
    EXPECT_TRUE(runner.Run(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  std::filesystem::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionTest, testing::ValuesIn(RegressionInputs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
