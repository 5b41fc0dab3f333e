#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_checks.h"

namespace {
// The mode a file created with 0666 would get under the current umask.
mode_t CreationMode() {
  // umask can only be read by setting it, so the old mask is put back at once. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}
}  // namespace

std::string FileRefusalText(const std::string& path, int reason) {
  // Our own reasons read as a sentence about the file, errno's as a cause:
  // of the folder when the file is not there yet.
  if (reason < 0) return path + " " + FileErrorText(reason);
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 && errno == ENOENT) {
    return "cannot write " + path + ": folder " + FolderOf(path) + ": " + FileErrorText(reason);
  }
  return "cannot write " + path + ": " + FileErrorText(reason);
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error) {
  const int failure = WriteDestination(path, text, CreationMode());
  if (failure == 0) return true;
  error = FileRefusalText(path, failure);
  return false;
}

bool WriteFileAtomically(const std::string& path, const FileContent& content, std::string& error,
                         bool& oldRemoved) {
  const int failure = WriteDestination(path, content, CreationMode(), false, true, &oldRemoved);
  if (failure == 0) return true;
  // The file was there: the fault is not its folder's, though it is gone now.
  error = oldRemoved && failure > 0 ? "cannot write " + path + ": " + FileErrorText(failure)
                                    : FileRefusalText(path, failure);
  return false;
}

bool RemoveEarlierFile(const std::string& path) {
  Destination destination;
  if (JudgeDestination(path, destination) != 0) return false;
  if (!destination.Exists || !S_ISREG(destination.Status.st_mode)) return false;
  const std::string folderName = FolderOf(destination.Target);
  const int folder = ::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const size_t slash = destination.Target.rfind('/');
  const std::string name =
      slash == std::string::npos ? destination.Target : destination.Target.substr(slash + 1);
  // Only the file judged: not one put in its place since.
  struct stat now {};
  const bool removed = ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                       now.st_dev == destination.Status.st_dev &&
                       now.st_ino == destination.Status.st_ino &&
                       ::unlinkat(folder, name.c_str(), 0) == 0;
  ::close(folder);
  return removed;
}

bool DestinationTakesFile(const std::string& path, std::string& error) {
  Destination destination;
  const int refusal = JudgeDestination(path, destination);
  if (refusal == 0) {
    // What a killed run left beside the file goes at this start.
    if (!destination.Exists || S_ISREG(destination.Status.st_mode)) {
      RemoveStaleTemporaries(destination.Target);
    }
    return true;
  }
  error = FileRefusalText(path, refusal);
  return false;
}
