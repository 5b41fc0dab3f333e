// The one rule for every file the tool reads or writes besides its images
// (data files, the surface test's files, the line history, fault files,
// scripts): what a file is judged by before it is opened, and again after.
//
// - The files this run uses itself (its images, fault files, the scripts it
//   runs, its report files) are registered by device and inode; no other
//   use may open them, by whatever name they are given.
// - A file another program holds locked (flock, fcntl or open file
//   description locks) is refused.
// - A symlink in a folder that others may write (sticky or not, such as
//   /tmp) is followed only when it belongs to the user or to the folder's
//   owner; a link that leads nowhere is refused rather than followed to
//   create its target. A file written in such a folder must belong to one of
//   them too.
// - Every file is judged on what was opened: the name is looked at once and
//   the file opened without following a link must be the one that look
//   found (OpenJudged), so a name swapped meanwhile is refused.
// - A destination that is a FIFO, a terminal or a sink (/dev/null, /dev/zero,
//   /dev/full) is written into as it is (never replaced by a rename); any
//   other character device, a block device, socket or folder is refused.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reasons of our own for refusing a file, beside errno's values (which are
// positive).
constexpr int kFileIsReserved = -1;      // an image this run uses
constexpr int kFileIsLocked = -2;        // another program holds a lock on it
constexpr int kFileIsForeignLink = -3;   // another user's symlink in a shared folder
constexpr int kFileIsFaultFile = -4;     // a fault file this run uses
constexpr int kFileIsScript = -5;        // a script this run runs
constexpr int kFileIsDanglingLink = -7;  // a symlink to a file that does not exist
constexpr int kFileIsBlockDevice = -8;
constexpr int kFileIsSocket = -9;
constexpr int kFileIsFolder = -10;
constexpr int kFileIsForeignFolderLink = -11;  // its folder is reached through such a link
constexpr int kFileIsWriteProtected = -12;     // the mode bits forbid the user to write it
constexpr int kFileIsNotRegular = -13;         // only a regular file may be used here
constexpr int kFileWasReplaced = -14;          // it changed between two looks at it
constexpr int kFileIsForeignFile = -15;        // another user's file in a shared folder
constexpr int kFileIsNotSink = -16;            // a character device that takes no text
constexpr int kFileIsOtherCards = -17;         // a file of another card tested beside this one

// What a registered file is to this run; the reason its refusal gives.
enum class FileRole { Image, FaultFile, Script };

// Registers a file in use (again: each registration counts, and one
// ReleaseFile takes one back).
void ReserveFile(uint64_t device, uint64_t inode, FileRole role = FileRole::Image);
void ReleaseFile(uint64_t device, uint64_t inode);

// A registration held for as long as its owner holds the file: an image,
// a fault plan. Moving it moves the registration.
class FileReservation {
 public:
  FileReservation() = default;
  FileReservation(uint64_t device, uint64_t inode, FileRole role);
  FileReservation(FileReservation&& other) noexcept { *this = std::move(other); }
  FileReservation& operator=(FileReservation&& other) noexcept;
  FileReservation(const FileReservation&) = delete;
  FileReservation& operator=(const FileReservation&) = delete;
  ~FileReservation();

 private:
  bool held_ = false;
  uint64_t device_ = 0, inode_ = 0;
};
// The same for an open file; false when it cannot be examined.
bool ReserveOpenFile(int fd, FileRole role);
// Empties the list, for a harness that makes new hardware for each run: a
// deleted image's inode number may come back as a data file's.
void ForgetReservedFiles();
// 0, or the refusal of a registered file.
int ReservedRefusal(const struct stat& info);

// Where a file is, or would be made, to tell whether two names are one
// file: the file's identity (device and inode) when it exists, else its
// folder's with the name a new file will get; the name itself when not even
// the folder can be seen.
std::string FilePlace(const std::string& path);

// The files of the other cards tested beside this one, each in its own
// process (their images, fault files, reports, lists and maps): no file of
// this run is written where one of them is or will be, whatever the names
// (kFileIsOtherCards). Looked at again at every write, since another card's
// image is held only while its own process runs.
void SetOtherCardFiles(std::vector<std::string> paths);
// 0, or kFileIsOtherCards when the file at path (of status opened when it
// exists, else nullptr) is one of them.
int OtherCardRefusal(const std::string& path, const struct stat* opened);

// The text for one of the reasons above, or errno's for any other value.
std::string FileErrorText(int error);

// Another program's lock of either kind on the open file.
bool LockedByAnother(int fd);

// Whether the mode bits let this user write the file, for root too: a file
// nobody may write is not written behind its owner's back.
bool ModeAllowsWriting(const struct stat& info);

// The folder part of a path ("." without a slash, "/" for the root).
std::string FolderOf(const std::string& path);

// True when path itself is a symlink in a folder others may write that
// belongs neither to the user nor to the folder's owner.
bool ForeignLinkInSharedFolder(const std::string& path);

// True when the file of status info, in the folder named, is one the user
// may not write there: in a folder others may write, a file that belongs
// neither to the user nor to the folder's owner (it may have been put there
// to receive what the user writes).
bool ForeignFileInSharedFolder(const struct stat& info, const std::string& folder);

// A character device that text may be written into: a terminal, or one of
// the memory devices that take everything (/dev/null, /dev/zero, /dev/full).
bool CharacterDeviceTakesText(const struct stat& info);

// How OpenJudged opens a file.
struct OpenRule {
  int Flags = O_RDONLY;      // O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT to make a new file
  mode_t NewMode = 0600;     // of a file it makes
  bool RegularOnly = false;  // anything else is refused before it is opened
  bool JudgeOnly = false;    // a file other than a regular one is held, not opened (O_PATH)
};
// Opens path judging what was opened, never a second look at the name: the
// name is looked at once (lstat) and refused by the rules above; then the
// file is opened without following a link (O_NOFOLLOW) and must be the very
// file of that look. A link the rules let through is held (O_PATH) and
// compared the same way, and where it leads is opened by this same rule (the
// kernel's own links, in /proc, are followed as they are). A name that
// is not there is made only with O_CREAT, exclusively. Never blocks on a
// FIFO; the descriptor is returned blocking again (with opened its status),
// or -1 with the reason in error.
int OpenJudged(const std::string& path, const OpenRule& rule, struct stat& opened, int& error);

// kFileIsForeignFolderLink when a folder on the way to folder is such a
// link, else 0.
int FolderLinkRefusal(const std::string& folder);

// A destination judged before it is written: 0 and what it is, or the
// reason to refuse it.
struct Destination {
  bool Exists = false;    // false: a new file will be made in the folder
  struct stat Status {};  // of the file the name leads to, when it exists
  std::string Target;     // the name to write: path, or where its own symlink leads
};
// Refuses what the rule above forbids; a regular file must also be one the
// mode bits let the user write, and the folder of a new or replaced file
// must take files.
int JudgeDestination(const std::string& path, Destination& destination);

// Writes text to a destination judged once more just before: a regular file
// is written whole under a temporary name beside it and renamed over it
// (keeping its mode and, for root, its owner; a new file gets newMode), so a
// reader sees the old file or the new one, never a part; a character device
// or FIFO is written into (or, with regularOnly, refused). 0, or the reason;
// on any failure the file is as it was.
int WriteDestination(const std::string& path, std::string_view text, mode_t newMode,
                     bool regularOnly = false);

// What makes a file's content as it is written, piece by piece into fd: 0,
// or errno's value of the failure.
struct FileContent {
  int (*Produce)(int fd, void* context);
  void* Context;
};
// The same for content made as it is written. With removeOld, a regular file
// whose new content could not be written is removed (when the name still
// leads to the file judged), so that it never keeps content the caller
// meant to replace; oldRemoved then says whether one was.
int WriteDestination(const std::string& path, const FileContent& content, mode_t newMode,
                     bool regularOnly = false, bool removeOld = false, bool* oldRemoved = nullptr);

// Opens a file to be read by the same rule (with regularOnly, only a regular
// file; a FIFO or device is then never opened): the descriptor, or -1 with
// the reason in error. A file registered in the role given as alsoAllowed
// (a fault file that two drives share) is not refused for it.
int OpenSource(const std::string& path, bool regularOnly, int& error, int alsoAllowed = 0);

// Removes what a killed run left beside path: its temporary files
// (.NAME.new-PID-N) of this user, whose process is gone.
void RemoveStaleTemporaries(const std::string& path);

// Writes all of size bytes to fd, again after an interruption and, on a
// descriptor that does not block, once it takes more. 0, or errno's value
// of the failure; done, when given, holds the bytes written.
int WriteAll(int fd, const void* data, size_t size, size_t* done = nullptr);
