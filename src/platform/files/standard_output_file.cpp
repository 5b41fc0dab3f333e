#include "platform/files/standard_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// The process's standard output, kept aside: one per process.
int keptOutput = -1;
}  // namespace

bool KeepStandardOutputForFile(std::string& error) {
  if (keptOutput >= 0) return true;
  std::fflush(stdout);
  const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    error = std::string("cannot keep standard output for the report: ") + std::strerror(errno);
    if (kept >= 0) close(kept);
    return false;
  }
  keptOutput = kept;
  return true;
}

int StandardOutputFileFd() {
  if (keptOutput >= 0) return keptOutput;
  std::fflush(stdout);
  return STDOUT_FILENO;
}
