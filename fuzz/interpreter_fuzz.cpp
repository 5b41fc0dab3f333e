// Feeds arbitrary scripts, console lines and keys to the command interpreter
// against the emulated hardware (layout in tests/scripts/interp_harness.h).
// The harness's folder is made below $VATA_FUZZ_FOLDER (else /tmp).
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>

#include "scripts/interp_harness.h"

namespace {
std::unique_ptr<harness::InterpreterHarness> runner;

// A file may grow to 16 MB and no further, and the signal of the limit is
// ignored, so writes past it fail with EFBIG as on a full disk or a user's
// `ulimit -f`: the run meets that failure instead of filling the disk.
constexpr rlim_t kMostBytesPerFile = 16 << 20;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = getenv("VATA_FUZZ_FOLDER");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vata-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{kMostBytesPerFile, kMostBytesPerFile};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) abort();
  runner = std::make_unique<harness::InterpreterHarness>(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!runner->Run(data, size)) abort();
  return 0;
}
