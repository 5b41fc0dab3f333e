#include "surface/card_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "drive/control.h"
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_checks.h"
#include "platform/terminal/end_signals.h"
#include "standard/identify_words.h"
#include "surface/surface_run.h"
#include "surface/surface_walk.h"

namespace {
struct Copy {
  const CardCopySettings& Settings;
  SurfaceTransfer Transfer = SurfaceTransfer::Pio;
  uint8_t Block = 0;        // PIO in blocks of this many sectors, 0: none
  std::span<uint8_t> Data;  // a batch's sectors
  ProgressMeter Meter;
  uint64_t Failed = 0;
  bool Gone = false;
  // A sector's command got no answer twice (a reader that hangs, a lost
  // link): the copy ends there, since nothing is known of the medium.
  bool NoAnswer = false;
  uint64_t NoAnswerLba = 0;
  bool OutputFailed = false;
};

void Out(Copy& copy, const std::string& line) {
  ClearProgressBar(copy.Meter);
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) copy.OutputFailed = true;
}

void ErrorLine(Copy& copy, const std::string& line) {
  ClearProgressBar(copy.Meter);
  std::fflush(stdout);
  std::fprintf(stderr, "vata: %s\n", line.c_str());
}

// One command over count sectors from Drive.Lba, which it advances.
uint16_t Transfer(const Copy& copy, std::span<uint8_t> area, uint32_t count) {
  const bool dma = copy.Transfer == SurfaceTransfer::Dma;
  if (copy.Settings.Restore)
    return dma ? WriteDma(Drive.DriveNumber, area, count)
               : WritePio(Drive.DriveNumber, area, count, copy.Block);
  return dma ? ReadDma(Drive.DriveNumber, area, count)
             : ReadPio(Drive.DriveNumber, area, count, copy.Block);
}

// One sector at lba. A command that got no answer says nothing of the
// medium, so it is sent once more; when that one gets none either the copy
// ends (Copy.NoAnswer), and the sector is neither unreadable nor unwritten.
uint16_t TransferSector(Copy& copy, std::span<uint8_t> sector, uint64_t lba) {
  Drive.Lba = lba;
  uint16_t result = Transfer(copy, sector, 1);
  if (result == 0 || result == ResultDriveGone || !LastCommandLost()) return result;
  Drive.Lba = lba;
  result = Transfer(copy, sector, 1);
  if (result != 0 && result != ResultDriveGone && LastCommandLost()) {
    copy.NoAnswer = true;
    copy.NoAnswerLba = lba;
  }
  return result;
}

// count sectors from lba: in one command, or after it failed (or got no
// answer) one sector a command, each failing one named (and for a backup
// made zeros). False when the drive went away or stopped answering.
bool CopyBatch(Copy& copy, uint64_t lba, uint32_t count) {
  const std::span<uint8_t> area = copy.Data.first(static_cast<size_t>(count) * kSectorSize);
  Drive.Lba = lba;
  uint16_t result = Transfer(copy, area, count);
  if (result == ResultDriveGone) return false;
  if (result == 0) return true;
  for (uint32_t i = 0; i < count; ++i) {
    const std::span<uint8_t> sector =
        area.subspan(static_cast<size_t>(i) * kSectorSize, kSectorSize);
    result = TransferSector(copy, sector, lba + i);
    if (result == ResultDriveGone || copy.NoAnswer) return false;
    if (result == 0) continue;
    ++copy.Failed;
    copy.Meter.Bad = copy.Failed;
    if (copy.Settings.Restore) {
      Out(copy,
          "LBA " + std::to_string(lba + i) + ": " + SurfaceResultText(result) + ", not written\n");
    } else {
      std::fill(sector.begin(), sector.end(), uint8_t{0});
      Out(copy, "LBA " + std::to_string(lba + i) + ": " + SurfaceResultText(result) +
                    ", written as zeros\n");
    }
  }
  Drive.LastResult = 0;
  return true;
}

// Reads all of size bytes at offset: 0, or errno's value; bytes past the
// file's end are zeros.
int ReadAt(int fd, std::span<uint8_t> area, uint64_t offset) {
  size_t done = 0;
  while (done < area.size()) {
    const ssize_t n =
        pread(fd, area.data() + done, area.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(done), area.end(), uint8_t{0});
  return 0;
}

std::string SectorsText(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

// The copy of sectors First to Last, batch after batch.
struct Walk {
  Copy& Of;
  uint64_t First, Last, Count;
  int Source;            // a restore's file
  bool Started = false;  // the first command was sent
  bool Stopped = false;  // a signal to end the program stopped it
  int FileError = 0;     // errno's value of the file's failure
};

// Copies between the drive and the file (fd, a backup's; -1 for a
// restore, which reads Walk.Source): 0 when every sector was copied, else
// errno's value (ECANCELED when stopped or the drive went away).
int CopyAll(Walk& walk, int fd) {
  Copy& copy = walk.Of;
  const CardCopySettings& settings = copy.Settings;
  walk.Started = true;
  const uint32_t batch = static_cast<uint32_t>(copy.Data.size() / kSectorSize);
  Drive.LbaMode = 1;
  Drive.IncrementMode = 1;
  Drive.Lba = walk.First;
  copy.Transfer = ChooseSurfaceTransfer(SurfaceMode::Read);
  copy.Block = SurfacePioBlock(copy.Transfer, Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1]);
  if (!settings.Quiet) {
    Out(copy, std::string(settings.Restore ? "Restore: " : "Backup: ") + "sectors " +
                  std::to_string(walk.First) + " to " + std::to_string(walk.Last) + " (" +
                  SectorsText(walk.Count) + ") " + (settings.Restore ? "from " : "into ") +
                  settings.File + ", " + std::to_string(batch) + " a command, transfer " +
                  SurfaceTransferText(copy.Transfer, copy.Block) + "\n");
  }
  copy.Meter.BadNoun = settings.Restore ? "not written" : "unreadable";
  StartProgress(copy.Meter, settings.Progress, walk.Count, 0);
  for (uint64_t lba = walk.First; lba <= walk.Last && !walk.Stopped;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(batch, walk.Last - lba + 1));
    const std::span<uint8_t> area = copy.Data.first(static_cast<size_t>(n) * kSectorSize);
    if (settings.Restore) {
      walk.FileError = ReadAt(walk.Source, area, (lba - walk.First) * kSectorSize);
      if (walk.FileError != 0) break;
    }
    if (!CopyBatch(copy, lba, n)) {
      copy.Gone = !copy.NoAnswer;
      break;
    }
    if (!settings.Restore) {
      walk.FileError = WriteAll(fd, area.data(), area.size());
      if (walk.FileError != 0) break;
    }
    lba += n;
    copy.Meter.Done += n;
    ShowProgressIfDue(copy.Meter);
    if (lba <= walk.Last && PendingEndSignal() != 0) walk.Stopped = true;
  }
  ShowProgressIfDue(copy.Meter, copy.Meter.Style == ProgressStyle::Bar);
  ClearProgressBar(copy.Meter);
  if (walk.FileError != 0) return walk.FileError;
  return copy.Gone || copy.NoAnswer || walk.Stopped ? ECANCELED : 0;
}

int ProduceBackup(int fd, void* context) { return CopyAll(*static_cast<Walk*>(context), fd); }
}  // namespace

int RunCardCopy(const CardCopySettings& settings) {
  Copy copy{settings, SurfaceTransfer::Pio, 0, {}, {}, 0, false, false, 0, false};
  const char* what = settings.Restore ? "restore" : "backup";
  uint8_t* identify = Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1];
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, identify);
  if (Drive.LastResult != 0) {
    ErrorLine(copy, std::string(what) + " not started: the drive gave no IDENTIFY data (" +
                        SurfaceResultText(Drive.LastResult) + ")");
    return kExitSurfaceNotRun;
  }
  const uint64_t total = std::min<uint64_t>(IdentifyLbaSectors(identify), kSurfaceMostSectors);
  if (total == 0) {
    ErrorLine(copy, std::string(what) +
                        " refused: the drive's IDENTIFY data show no LBA addressing, which it "
                        "copies by; nothing was copied");
    return kExitStartupFailure;
  }
  // The sectors, and for a restore its file and its size.
  uint64_t first = settings.FirstSector;
  uint64_t last = settings.LastSectorGiven ? settings.LastSector : total - 1;
  int source = -1;
  uint64_t fileBytes = 0;
  if (settings.Restore) {
    int error = 0;
    source = OpenSource(settings.File, true, error);
    struct stat info {};
    if (source < 0 || fstat(source, &info) != 0) {
      const int reason = source < 0 ? error : errno;
      ErrorLine(copy,
                "restore refused: " +
                    (reason < 0 ? settings.File + " " : "cannot read " + settings.File + ": ") +
                    FileErrorText(reason) + "; nothing was written");
      if (source >= 0) close(source);
      return kExitStartupFailure;
    }
    fileBytes = static_cast<uint64_t>(info.st_size);
    const uint64_t fileSectors = (fileBytes + kSectorSize - 1) / kSectorSize;
    if (settings.FirstSectorGiven && !settings.LastSectorGiven && fileSectors != 0)
      last = std::min(first + fileSectors - 1, total - 1);
  }
  if (first >= total || last >= total || first > last) {
    ErrorLine(copy, std::string(what) + " refused: the card's sectors are 0 to " +
                        std::to_string(total - 1) + ", not " +
                        std::to_string(std::max(first, last)) + "; nothing was copied");
    if (source >= 0) close(source);
    return kExitStartupFailure;
  }
  uint64_t count = last - first + 1;
  if (settings.Restore && fileBytes != count * kSectorSize) {
    if (!settings.ForceSize || fileBytes == 0) {
      ErrorLine(copy,
                "restore refused: " + settings.File + " holds " + std::to_string(fileBytes) +
                    " bytes, but sectors " + std::to_string(first) + " to " + std::to_string(last) +
                    " take " + std::to_string(count * kSectorSize) +
                    (fileBytes == 0 ? "" : "; give --force-size to write as much of it as fits") +
                    "; nothing was written");
      close(source);
      return kExitStartupFailure;
    }
    const uint64_t fileSectors = (fileBytes + kSectorSize - 1) / kSectorSize;
    if (fileSectors < count) count = fileSectors;
    last = first + count - 1;
    ErrorLine(copy,
              "--force-size: " + settings.File + " holds " + std::to_string(fileBytes) +
                  " bytes; sectors " + std::to_string(first) + " to " + std::to_string(last) +
                  " are written" +
                  (fileBytes > count * kSectorSize
                       ? ", the file's last " + std::to_string(fileBytes - count * kSectorSize) +
                             " bytes are not"
                   : fileBytes % kSectorSize != 0 ? ", the last one filled up with zeros"
                                                  : ""));
  }
  // The largest command the drive and the way take; the data of one batch.
  const char* limitReason = "";
  uint32_t batch = SurfaceBatchLimit(SurfaceMode::Read, limitReason);
  void* memory = nullptr;
  while ((memory = std::aligned_alloc(4096, static_cast<size_t>(batch) * kSectorSize)) == nullptr &&
         batch > 1)
    batch /= 2;
  if (memory == nullptr) {
    ErrorLine(copy, std::string(what) + " not started: no memory for its data");
    if (source >= 0) close(source);
    return kExitStartupFailure;
  }
  copy.Data =
      std::span<uint8_t>(static_cast<uint8_t*>(memory), static_cast<size_t>(batch) * kSectorSize);
  Walk walk{copy, first, last, count, source};
  const uint8_t lbaMode = Drive.LbaMode, incrementMode = Drive.IncrementMode;
  int code = kExitNormal;
  bool oldRemoved = false;
  if (settings.Restore) {
    walk.FileError = CopyAll(walk, -1);
  } else {
    // The file is judged by the file rule first; the sectors are read into
    // it under a temporary name, which is given its name only when every
    // sector was copied. A backup that did not end leaves no file of that
    // name, not even an older one, which could be taken for this one.
    const FileContent content{ProduceBackup, &walk};
    const int failure = WriteDestination(settings.File, content, 0644, true, true, &oldRemoved);
    if (!walk.Started) {
      ErrorLine(copy, "backup refused: " + FileRefusalText(settings.File, failure) +
                          "; nothing was read");
      code = failure > 0 ? kExitOutputFailed : kExitStartupFailure;
    } else if (failure != 0 && !copy.Gone && !copy.NoAnswer && !walk.Stopped) {
      ErrorLine(copy, "backup not written: " + FileRefusalText(settings.File, failure) +
                          (oldRemoved ? "; the old file of that name was removed" : ""));
      code = kExitOutputFailed;
    }
  }
  Drive.LbaMode = lbaMode;
  Drive.IncrementMode = incrementMode;
  std::free(memory);
  if (source >= 0) close(source);
  if (!walk.Started) return code;
  if (code == kExitNormal && copy.Failed != 0) code = kExitSurfaceDefective;
  const std::string noFile = settings.Restore ? ""
                             : oldRemoved     ? "; no backup file was left, the old one was removed"
                                              : "; no backup file was left";
  if (settings.Restore && walk.FileError != 0) {
    ErrorLine(copy, "restore stopped: cannot read " + settings.File + ": " +
                        std::strerror(walk.FileError));
    code = kExitSurfaceNotRun;
  }
  if (copy.Gone) {
    ErrorLine(copy, std::string(what) + " stopped: the drive went away after " +
                        SectorsText(copy.Meter.Done) + noFile);
    code = kExitSurfaceNotRun;
  } else if (copy.NoAnswer) {
    ErrorLine(copy, std::string(what) + " stopped: the drive gave no answer at LBA " +
                        std::to_string(copy.NoAnswerLba) + ", twice, after " +
                        SectorsText(copy.Meter.Done) + noFile);
    code = kExitSurfaceNotRun;
  } else if (walk.Stopped) {
    ErrorLine(copy, std::string(what) + " stopped after " + SectorsText(copy.Meter.Done) + noFile);
    code = kExitSurfaceNotRun;
  }
  if (!settings.Quiet) {
    Out(copy, std::string(settings.Restore ? "Sectors written: " : "Sectors read: ") +
                  std::to_string(copy.Meter.Done - (settings.Restore ? copy.Failed : 0)) + "\n");
    Out(copy, std::string(settings.Restore ? "Sectors not written: " : "Unreadable sectors: ") +
                  std::to_string(copy.Failed) + (settings.Restore ? "" : " (written as zeros)") +
                  "\n");
  }
  if (copy.OutputFailed) {
    std::fprintf(stderr, "vata: cannot write the output: %s\n", std::strerror(errno));
    if (code == kExitNormal || code == kExitSurfaceDefective) code = kExitOutputFailed;
  }
  return code;
}
