// Every in-process test runs with XDG_DATA_HOME on a fresh temporary folder,
// so that no test touches a user's default image.
#pragma once

#include <string>

// The temporary folder of this test process; removed when the tests end.
const std::string& TestTempDir();
// A path inside it, and a file there with the given contents.
std::string TestPath(const std::string& name);
std::string WriteTestFile(const std::string& name, const std::string& contents);
