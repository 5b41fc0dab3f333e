/*
 * Keeps the old content of sectors in a file made of a 1024-byte head and 536-byte records, and
 * makes and recognizes the tag sectors of a run. CreateJournal writes the head and leaves the file
 * open; AppendJournalSectors adds records to the file first and to Records after, and the length
 * of Records numbers the next one. ReadJournals checks the same layout and returns journals whose
 * Fd is -1, good for reading and removing but not for appending. ProbeJournal has no destructor
 * that closes Fd, so CloseJournal or RemoveJournal has to end an open one.
 */
#include "surface/probe_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files/file_checks.h"
#include "platform/files/own_folders.h"

namespace {
constexpr size_t kSector = 512;
// The text has 14 characters, so two zero bytes fill the array; all 16 bytes are written and
// compared.
constexpr char kHeadMagic[16] = "vata journal 1";
constexpr uint32_t kRecordMagic = 0x4A52434Bu;  // "KCRJ"
// The head: magic, the run, the card's sectors, the lengths and texts of
// the model, serial and place, and a checksum of all that.
constexpr size_t kHeadBytes = 1024;
// Magic, number, LBA, content, checksum: 536 bytes, placed by offset so that no struct padding
// gets into the file.
constexpr size_t kRecordBytes = 4 + 4 + 8 + kSector + 8;
constexpr const char* kSuffix = ".journal";
constexpr char kTagMagic[16] = "vata probe tag";

// Each byte is xored in before the multiplication, so the order of the bytes counts as well as
// their values.
uint64_t Checksum(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// Lowest byte first whatever the machine's own order: 0x0102 is stored as 02 01 and six zeros.
void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t Get64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// The texts of the head, each a 16-bit length and its bytes; false when
// they do not fit.
bool PutTexts(uint8_t* head, const JournalCard& card) {
  // The magic takes bytes 0-15, the run 16-23 and the sector count 24-31; 32-39 stay zero.
  // GetTexts has to start at the same offset.
  size_t at = 40;
  for (const std::string* text : {&card.Model, &card.Serial, &card.Where}) {
    // The last 8 bytes are the checksum's, so the texts must end by 1016. Less three 2-byte
    // lengths that leaves 970 bytes of text, which also keeps every size within its 16 bits.
    if (at + 2 + text->size() > kHeadBytes - 8) return false;
    head[at] = static_cast<uint8_t>(text->size());
    head[at + 1] = static_cast<uint8_t>(text->size() >> 8);
    std::memcpy(head + at + 2, text->data(), text->size());
    at += 2 + text->size();
  }
  return true;
}

bool GetTexts(const uint8_t* head, JournalCard& card) {
  size_t at = 40;
  for (std::string* text : {&card.Model, &card.Serial, &card.Where}) {
    if (at + 2 > kHeadBytes - 8) return false;
    const size_t size = head[at] | static_cast<size_t>(head[at + 1]) << 8;
    // The length comes from the file, so it is held against the end of the text area before the
    // copy can read past head.
    if (at + 2 + size > kHeadBytes - 8) return false;
    text->assign(reinterpret_cast<const char*>(head + at + 2), size);
    at += 2 + size;
  }
  return true;
}

// Goes on after short reads and interrupted calls until size bytes are in. The end of the file is
// no error: it returns 0 with done below size, so callers compare done as well.
int ReadFull(int fd, uint8_t* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return 0;
}
}  // namespace

bool CreateJournal(const std::string& folder, const JournalCard& card, uint64_t run,
                   ProbeJournal& journal, std::string& error) {
  const int made = MakeOwnFolders(folder);
  if (made != 0) {
    error = "cannot make the journal's folder " + folder + ": " + std::strerror(made);
    return false;
  }
  uint8_t head[kHeadBytes] = {};
  std::memcpy(head, kHeadMagic, sizeof kHeadMagic);
  Put64(head + 16, run);
  Put64(head + 24, card.Sectors);
  if (!PutTexts(head, card)) {
    error = "the card's names are too long for a journal";
    return false;
  }
  // Comes last because it covers bytes 0 to 1015: the run, the sector count and the texts must be
  // in place.
  Put64(head + kHeadBytes - 8, Checksum(head, kHeadBytes - 8));
  const std::string path = folder + "/probe-" + std::to_string(getpid()) + "-" +
                           std::to_string(static_cast<long long>(std::time(nullptr))) + "-" +
                           std::to_string(run & 0xFFFF) + kSuffix;
  struct stat opened {};
  int reason = 0;
  const int fd = OpenJudged(path, {O_WRONLY | O_CREAT, 0600, true, false}, opened, reason);
  if (fd < 0) {
    error = "cannot make the journal " + path + ": " + FileErrorText(reason);
    return false;
  }
  const int failure = WriteAll(fd, head, sizeof head);
  // fdatasync runs only after a full write; its errno goes into the message before close and
  // unlink can change it.
  if (failure != 0 || fdatasync(fd) != 0) {
    error =
        "cannot write the journal " + path + ": " + std::strerror(failure != 0 ? failure : errno);
    close(fd);
    unlink(path.c_str());
    return false;
  }
  // The new name is on the disk too, so that a power cut cannot lose it.
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  // The caller's journal is replaced only once the head is written, and owns fd from here on. A
  // descriptor it held before is not closed.
  journal = ProbeJournal{fd, path, card, run, {}};
  return true;
}

bool AppendJournalSectors(ProbeJournal& journal, uint64_t lba, uint32_t count, const uint8_t* data,
                          std::string& error) {
  std::vector<uint8_t> records(static_cast<size_t>(count) * kRecordBytes);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = records.data() + static_cast<size_t>(i) * kRecordBytes;
    Put32(record, kRecordMagic);
    // The record's position in the file, which ReadJournals expects to rise without a gap: with 2
    // records held, a batch of 3 gets 2, 3 and 4.
    Put32(record + 4, static_cast<uint32_t>(journal.Records.size() + i));
    Put64(record + 8, lba + i);
    std::memcpy(record + 16, data + static_cast<size_t>(i) * kSector, kSector);
    // Mixing in the run ties the record to this journal's head: an intact record of another run
    // does not pass.
    Put64(record + 16 + kSector, Checksum(record, 16 + kSector) ^ journal.Run);
  }
  const int failure = WriteAll(journal.Fd, records.data(), records.size());
  if (failure != 0 || fdatasync(journal.Fd) != 0) {
    error = "cannot write the journal " + journal.Path + ": " +
            std::strerror(failure != 0 ? failure : errno);
    return false;
  }
  // Only records that reached the disk enter the list; after a failure it is unchanged.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* sector = data + static_cast<size_t>(i) * kSector;
    journal.Records.push_back({lba + i, std::vector<uint8_t>(sector, sector + kSector)});
  }
  return true;
}

bool AppendJournal(ProbeJournal& journal, uint64_t lba, const uint8_t* data, std::string& error) {
  return AppendJournalSectors(journal, lba, 1, data, error);
}

// Cuts the file back to its head. Truncating does not move the descriptor's offset, so without the
// seek the next append would land past the end and leave a gap of zeros where record 0 belongs.
// Emptying Records restarts the numbering at 0 to match.
bool ClearJournal(ProbeJournal& journal, std::string& error) {
  // Not waited for: a journal whose records outlive a power cut holds the
  // data its sectors hold again, which the next start sees and removes it.
  if (ftruncate(journal.Fd, static_cast<off_t>(kHeadBytes)) != 0 ||
      lseek(journal.Fd, 0, SEEK_END) < 0) {
    error = "cannot write the journal " + journal.Path + ": " + std::strerror(errno);
    return false;
  }
  journal.Records.clear();
  return true;
}

// Fills 512 bytes: magic at 0, run at 16, lba at 24, then 480 bytes that follow from run and lba
// alone, so ProbeTagOf can make them again without a stored copy.
void MakeProbeTag(uint64_t run, uint64_t lba, uint8_t* data) {
  std::memcpy(data, kTagMagic, sizeof kTagMagic);
  for (int i = 0; i < 8; ++i) {
    data[16 + i] = static_cast<uint8_t>(run >> (8 * i));
    data[24 + i] = static_cast<uint8_t>(lba >> (8 * i));
  }
  uint64_t x = run ^ (lba * 0x9E3779B97F4A7C15ull) ^ 0xD1B54A32D192ED03ull;
  for (size_t i = 32; i < kSector; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<uint8_t>(x >> 24);
  }
}

// The run is compared first, then the whole sector is rebuilt from the address it carries, so one
// changed filler byte is enough to refuse it. lba is that carried address, not checked here
// against where data was read, and is untouched on false.
bool ProbeTagOf(uint64_t run, const uint8_t* data, uint64_t& lba) {
  if (std::memcmp(data, kTagMagic, sizeof kTagMagic) != 0) return false;
  uint64_t tagRun = 0, tagLba = 0;
  for (int i = 7; i >= 0; --i) {
    tagRun = tagRun << 8 | data[16 + i];
    tagLba = tagLba << 8 | data[24 + i];
  }
  if (tagRun != run) return false;
  uint8_t expected[kSector];
  MakeProbeTag(run, tagLba, expected);
  if (std::memcmp(expected, data, kSector) != 0) return false;
  lba = tagLba;
  return true;
}

void CloseJournal(ProbeJournal& journal) {
  if (journal.Fd >= 0) close(journal.Fd);
  // Makes a second close do nothing, as when RemoveJournal follows CloseJournal.
  journal.Fd = -1;
}

bool RemoveJournal(ProbeJournal& journal, std::string& error) {
  CloseJournal(journal);
  // A file that is already gone counts as removed.
  if (unlink(journal.Path.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove the journal " + journal.Path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<ProbeJournal> ReadJournals(const std::string& folder,
                                       std::vector<std::string>& problems) {
  std::vector<ProbeJournal> journals;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return journals;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The name must be longer than the suffix, which also keeps the comparison's start from
    // wrapping below zero.
    if (name.size() > std::strlen(kSuffix) && name[0] != '.' &&
        name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) == 0)
      names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes the result and the problems come out the same each
  // time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    int reason = 0;
    const int fd = OpenSource(path, true, reason);
    if (fd < 0) {
      problems.push_back("cannot read the journal " + path + ": " + FileErrorText(reason));
      continue;
    }
    uint8_t head[kHeadBytes];
    size_t got = 0;
    ProbeJournal journal;
    journal.Path = path;
    if (ReadFull(fd, head, sizeof head, got) != 0 || got != sizeof head ||
        std::memcmp(head, kHeadMagic, sizeof kHeadMagic) != 0 ||
        Get64(head + kHeadBytes - 8) != Checksum(head, kHeadBytes - 8) ||
        !GetTexts(head, journal.Card)) {
      // A head cut short: the run was killed before it wrote any sector.
      close(fd);
      if (got < sizeof head && std::memcmp(head, kHeadMagic, std::min(got, sizeof kHeadMagic)) == 0)
        unlink(path.c_str());
      else
        problems.push_back("the journal " + path + " is damaged; it is left as it is");
      continue;
    }
    journal.Run = Get64(head + 16);
    journal.Card.Sectors = Get64(head + 24);
    for (;;) {
      uint8_t record[kRecordBytes];
      if (ReadFull(fd, record, sizeof record, got) != 0 || got != sizeof record) break;
      // The first record that fails ends the reading, and those before it are kept. With two whole
      // records and 100 bytes of a third, the short read above stops the loop at two.
      if (Get32(record) != kRecordMagic || Get32(record + 4) != journal.Records.size() ||
          Get64(record + 16 + kSector) != (Checksum(record, 16 + kSector) ^ journal.Run))
        break;
      journal.Records.push_back(
          {Get64(record + 8), std::vector<uint8_t>(record + 16, record + 16 + kSector)});
    }
    close(fd);
    journals.push_back(std::move(journal));
  }
  return journals;
}
