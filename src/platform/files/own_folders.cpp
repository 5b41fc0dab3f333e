/*
 * Creates a folder path from the top down, one mkdir per step, stopping at the first failure and
 * leaving the folders already made.
 */
#include "platform/files/own_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int MakeOwnFolders(const std::string& folder) {
  // The search starts at 1 to pass over a leading slash: "/a/b" gives "/a", then "/a/b".
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string step = slash == std::string::npos ? folder : folder.substr(0, slash);
    // Skips the repeat a trailing slash gives: "a/" was already made as "a".
    if (!step.empty() && step.back() != '/') {
      if (::mkdir(step.c_str(), 0700) == 0) {
        // The folder just made, not whatever its name may lead to by now.
        const int made = ::open(step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made < 0) return errno;
        const int failure = ::fchmod(made, 0700) == 0 ? 0 : errno;
        ::close(made);
        if (failure != 0) return failure;
      } else if (errno != EEXIST) {
        return errno;
      }
    }
    if (slash == std::string::npos) return 0;
  }
}
