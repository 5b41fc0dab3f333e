// Every in-process test runs with XDG_DATA_HOME on a fresh temporary folder,
// so that no test touches a user's default image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The temporary folder of this test process; removed when the tests end.
const std::string& TestTempDir();
// A path inside it, and a file there with the given contents.
std::string TestPath(const std::string& name);
std::string WriteTestFile(const std::string& name, const std::string& contents);

// A sparse image file of that many 512-byte sectors at path, made or cut to
// that size; false when it cannot be.
bool MakeSparseImage(const std::string& path, uint64_t sectors);
// The bytes of the image file at path from sector lba on; a file that ends
// before them fails the test.
std::vector<uint8_t> ImageBytes(const std::string& path, uint64_t lba, size_t bytes);

// A folder of one test's own inside the process's temporary folder, removed
// with everything in it when the object goes. With dataHome, XDG_DATA_HOME
// names the folder while the object lives (and is given back afterwards).
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix = "test", bool dataHome = false);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes the bytes into the folder's file NAME and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the folder's file NAME ("" when there is none).
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
  bool dataHome_ = false;
  bool hadDataHome_ = false;
  std::string savedDataHome_;
};
