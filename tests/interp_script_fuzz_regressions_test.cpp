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

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FuzzHarnessTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(mkdtemp(folder_), nullptr); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  bool Run(harness::InterpreterHarness& runner, const std::string& input) {
    return runner.Run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::string Work(const std::string& name) const { return std::string(folder_) + "/work/" + name; }
  char folder_[40] = "/tmp/vata-fuzz-harness-XXXXXX";
};

// An input names the fault file, the script and the surface test's files:
// the card gets the faults, the script runs under its name, and a surface
// test the spent steps stop still writes its files. The steps are enough
// for the wait of the failing sector's verify.
TEST_F(FuzzHarnessTest, InputNamesTheFaultFileTheScriptAndTheReports) {
  harness::InterpreterHarness runner(folder_, 200000);
  const std::string input = std::string("\x08") +
                            "faults=card.faults script=card.scr report=report.json "
                            "bad-sectors=bad.txt map=map.svg\n"
                            "unc 5\n%%\n"  // the fault file
                            "menue\n%%\n"  // the script
                            "\n%%\n"       // no typed lines
                            "3n";          // surface test, no repair
  ASSERT_TRUE(Run(runner, input));
  EXPECT_EQ(ReadWhole(Work("card.faults")), "unc 5");
  EXPECT_EQ(ReadWhole(Work("card.scr")), "menue");
  EXPECT_FALSE(std::filesystem::exists(Work("fuzz.scr")));
  EXPECT_EQ(ReadWhole(Work("bad.txt")), "5\n");
  EXPECT_NE(ReadWhole(Work("report.json")).find("\"stopped by ESC\""), std::string::npos)
      << ReadWhole(Work("report.json"));
  EXPECT_NE(ReadWhole(Work("map.svg")).find("<svg"), std::string::npos);
}

// Two surface test files in one are refused before anything runs, as the
// program refuses them; a fault file the card cannot take ends the input.
TEST_F(FuzzHarnessTest, NamesTheProgramWouldRefuseEndTheInput) {
  harness::InterpreterHarness runner(folder_);
  EXPECT_TRUE(Run(runner, "\x08report=r.txt map=r.txt\necho ran\n"));
  EXPECT_FALSE(std::filesystem::exists(Work("fuzz.scr")));
  EXPECT_TRUE(Run(runner,
                  "\x08"
                  "faults=f.txt\nunc 99999999\n%%\necho ran\n"));
}

// The input's steps end it, not the real time: a loop without end, a drive
// that stays busy through every wait and a slow sector of a minute end at
// once with a real-time bound no test would wait for.
TEST_F(FuzzHarnessTest, StepsEndAnInputAndNothingSleeps) {
  harness::InterpreterHarness runner(folder_, 3000, std::chrono::hours(1));
  EXPECT_TRUE(Run(runner, std::string(1, '\0') + "label top\ngoto top\n"));
  EXPECT_TRUE(Run(runner,
                  "\x08"
                  "faults=f.txt\nbusy 1000000\n%%\nreset\nid\nread 0 0 1 1 a.bin\n"));
  EXPECT_TRUE(Run(runner,
                  "\x08"
                  "faults=f.txt\nslow 60000 0-99\n%%\nverify 0 0 1 100\n"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionTest, testing::ValuesIn(RegressionInputs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
