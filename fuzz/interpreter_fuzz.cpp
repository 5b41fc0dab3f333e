// Feeds arbitrary scripts, console lines and keys to the command interpreter
// against the emulated hardware (layout in tests/support/interp_harness.h).
// The harness's folder is made below $VATA_FUZZ_FOLDER (else /tmp).
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/interp_harness.h"

namespace {
std::unique_ptr<harness::InterpreterHarness> runner;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = getenv("VATA_FUZZ_FOLDER");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vata-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  runner = std::make_unique<harness::InterpreterHarness>(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!runner->Run(data, size)) abort();
  return 0;
}
