#include "platform/files/standard_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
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

bool WriteToStandardOutputFile(std::string_view text, std::string& error) {
  const int fd = keptOutput >= 0 ? keptOutput : STDOUT_FILENO;
  if (fd == STDOUT_FILENO) std::fflush(stdout);
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = std::string("cannot write the report to standard output: ") +
              (written < 0 ? std::strerror(errno) : "nothing was written");
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}
