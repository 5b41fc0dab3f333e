/*
 * Gives the test process one temporary folder, created on first use, and places test files below
 * it. A global googletest environment points XDG_DATA_HOME at its data subfolder before the tests
 * run and deletes the tree after them. A TestFolder takes a unique folder inside that tree and can
 * redirect XDG_DATA_HOME for its lifetime. It puts back the value it found, so overlapping ones
 * must end in reverse order of creation.
 */
#include "support/test_environment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vata-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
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

// Runs during static initialization, so the environment is registered before RUN_ALL_TESTS;
// googletest takes ownership of the pointer.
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

bool MakeSparseImage(const std::string& path, uint64_t sectors) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Sets the length without writing data: 2 sectors give 1024 bytes, and a longer file loses its
  // tail.
  const bool sized = ftruncate(fd, static_cast<off_t>(sectors * 512)) == 0;
  // close comes first so that the descriptor is released even when ftruncate failed.
  return close(fd) == 0 && sized;
}

std::vector<uint8_t> ImageBytes(const std::string& path, uint64_t lba, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(pread(fd, data.data(), bytes, static_cast<off_t>(lba * 512)),
            static_cast<ssize_t>(bytes))
      << path;
  if (fd >= 0) close(fd);
  return data;
}

TestFolder::TestFolder(const std::string& prefix, bool dataHome) : dataHome_(dataHome) {
  std::string pattern = TestPath(prefix + "-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  if (dataHome_) {
    const char* saved = getenv("XDG_DATA_HOME");
    hadDataHome_ = saved != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (saved) savedDataHome_ = saved;
    setenv("XDG_DATA_HOME", path_.c_str(), 1);
  }
}

TestFolder::~TestFolder() {
  if (dataHome_ && hadDataHome_) setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
  if (dataHome_ && !hadDataHome_) unsetenv("XDG_DATA_HOME");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TestFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(File(name), std::ios::binary | std::ios::trunc) << bytes;
  return File(name);
}

std::string TestFolder::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
