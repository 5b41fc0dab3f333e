#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {
std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vata-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

class TempDirEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(TestTempDir() + "/data");
    setenv("XDG_DATA_HOME", (TestTempDir() + "/data").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(TestTempDir(), ignored);
  }
};

const bool registered = [] {
  testing::AddGlobalTestEnvironment(new TempDirEnvironment);
  return true;
}();
}  // namespace

const std::string& TestTempDir() {
  static const std::string dir = MakeTempDir();
  return dir;
}

std::string TestPath(const std::string& name) { return TestTempDir() + "/" + name; }

std::string WriteTestFile(const std::string& name, const std::string& contents) {
  std::string path = TestPath(name);
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}
