#include "surface/capacity_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "display/format.h"
#include "display/json_text.h"
#include "drive/control.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/files/file_checks.h"
#include "platform/terminal/end_signals.h"
#include "standard/ata_codes.h"
#include "standard/identify_words.h"
#include "surface/probe_journal.h"
#include "surface/surface_run.h"

namespace {
constexpr size_t kSector = 512;
// The sectors rewritten with their own data to push a write cache out when
// the card refuses FLUSH CACHE, and where they start: 2049 to 3072 hold no
// power of two and no power of two less one, so no probe and no sector a
// power-of-two wrap puts a probe on.
constexpr uint32_t kEvictSectors = 1024;
constexpr uint64_t kEvictFirst = 2049;
constexpr uint32_t kEvictBatch = 256;
constexpr int32_t kFlushIdleCount = 200000;

void ErrorLine(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "vata: %s\n", line.c_str());
}

// What one look at a probed sector found.
struct Finding {
  bool Bad = false;
  CapacityVerdict Kind = CapacityVerdict::Genuine;
  uint64_t At = 0;      // the bad sector
  uint64_t WrapTo = 0;  // Wraps: the sector it lands on
};

struct Probe {
  uint64_t Total = 0;
  uint64_t Run = 0;
  ProbeJournal Journal;
  bool JournalMade = false;
  std::vector<uint64_t> Tagged;  // sectors holding our tags, ascending
  std::vector<uint8_t> Area;     // a batch of sectors
  bool FlushRefused = false;
  bool Gone = false;
  std::string Failure;  // the journal could not be written
  CapacityProbeResult Result;
};

void DriveGone(Probe& probe, uint16_t result) {
  if (result == ResultDriveGone) probe.Gone = true;
}

uint16_t ReadAt(Probe& probe, uint64_t lba, uint8_t* data, uint32_t count = 1) {
  Drive.Lba = lba;
  const uint16_t result =
      ReadSectors(Drive.DriveNumber, std::span<uint8_t>(data, count * kSector), count);
  probe.Result.SectorsRead += count;
  DriveGone(probe, result);
  return result;
}

uint16_t WriteAt(Probe& probe, uint64_t lba, const uint8_t* data, uint32_t count = 1) {
  Drive.Lba = lba;
  const uint16_t result = WriteSectors(
      Drive.DriveNumber, std::span<uint8_t>(const_cast<uint8_t*>(data), count * kSector), count);
  probe.Result.SectorsWritten += count;
  DriveGone(probe, result);
  return result;
}

// Empties the card's write cache: FLUSH CACHE while the card takes it;
// with evict, once it refused, 1024 sectors rewritten with their own data
// (never a probed one, never past below, the highest sector known good).
void Settle(Probe& probe, bool evict, uint64_t below) {
  if (!probe.FlushRefused) {
    const RegisterWrite select[] = {
        {RegDriveHead, static_cast<uint8_t>(0xE0 | (Drive.DriveNumber << 4))}};
    const uint16_t result = IssueNonData(kFlushCache, select, kFlushIdleCount);
    DriveGone(probe, result);
    if (result == 0) {
      probe.Result.CacheFlushed = true;
      return;
    }
    probe.FlushRefused = true;
  }
  if (!evict || probe.Gone) return;
  uint64_t first = kEvictFirst, last = kEvictFirst + kEvictSectors - 1;
  if (last >= below) {
    // A small card: the sectors below the half of what is known good.
    first = 1;
    last = std::min<uint64_t>(below / 2, kEvictSectors);
  }
  for (uint64_t lba = first; lba <= last && !probe.Gone;) {
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kEvictBatch, last - lba + 1));
    // A batch ends before a probed sector.
    for (uint64_t tagged : probe.Tagged)
      if (tagged >= lba && tagged < lba + count) count = static_cast<uint32_t>(tagged - lba);
    if (count == 0) {
      ++lba;
      continue;
    }
    if (ReadAt(probe, lba, probe.Area.data(), count) == 0)
      WriteAt(probe, lba, probe.Area.data(), count);
    lba += count;
  }
}

bool Probed(const Probe& probe, uint64_t lba) {
  return std::binary_search(probe.Tagged.begin(), probe.Tagged.end(), lba);
}

// Writes the tag of lba, after its content is in the journal. A sector
// that cannot be read is not written; one that already shows a tag of
// another sector lies on it.
Finding WriteTag(Probe& probe, uint64_t lba) {
  Finding finding;
  uint8_t data[kSector];
  if (!Probed(probe, lba)) {
    if (ReadAt(probe, lba, data) != 0) return {true, CapacityVerdict::Fails, lba, 0};
    uint64_t other = 0;
    if (ProbeTagOf(probe.Run, data, other) && other != lba)
      return {true, CapacityVerdict::Wraps, std::max(lba, other), std::min(lba, other)};
    if (!AppendJournal(probe.Journal, lba, data, probe.Failure)) return finding;
  }
  MakeProbeTag(probe.Run, lba, data);
  if (WriteAt(probe, lba, data) != 0) {
    if (!Probed(probe, lba))
      probe.Tagged.insert(std::upper_bound(probe.Tagged.begin(), probe.Tagged.end(), lba), lba);
    return {true, CapacityVerdict::Fails, lba, 0};
  }
  if (!Probed(probe, lba))
    probe.Tagged.insert(std::upper_bound(probe.Tagged.begin(), probe.Tagged.end(), lba), lba);
  return finding;
}

// Reads every tag again: the lowest sector that does not hold its own.
// Of two sectors that show one tag the higher lies on the lower.
Finding CheckTags(Probe& probe) {
  Finding worst;
  auto note = [&worst](const Finding& found) {
    if (found.Bad && (!worst.Bad || found.At < worst.At)) worst = found;
  };
  uint8_t data[kSector];
  for (uint64_t lba : probe.Tagged) {
    if (probe.Gone) break;
    if (ReadAt(probe, lba, data) != 0) {
      note({true, CapacityVerdict::Fails, lba, 0});
      continue;
    }
    uint64_t other = 0;
    if (!ProbeTagOf(probe.Run, data, other))
      note({true, CapacityVerdict::Drops, lba, 0});
    else if (other != lba)
      note({true, CapacityVerdict::Wraps, std::max(lba, other), std::min(lba, other)});
  }
  return worst;
}

bool Stopped(const Probe& probe) {
  return probe.Gone || !probe.Failure.empty() || PendingEndSignal() != 0;
}

// One sector between the last good and the first bad one: tagged, the
// cache emptied, then every tag read again and, for a wrap by shift, the
// sector it would land on.
Finding TestSector(Probe& probe, uint64_t lba, uint64_t knownGood, uint64_t shift) {
  Finding finding = WriteTag(probe, lba);
  if (finding.Bad || Stopped(probe)) return finding;
  Settle(probe, true, knownGood);
  finding = CheckTags(probe);
  if (finding.Bad || shift == 0 || lba < shift) return finding;
  uint8_t data[kSector];
  uint64_t other = 0;
  if (ReadAt(probe, lba - shift, data) == 0 && ProbeTagOf(probe.Run, data, other) && other == lba)
    return {true, CapacityVerdict::Wraps, lba, lba - shift};
  return finding;
}

// One pass over sector 0, the powers of two and the last sector: each
// tagged, the cache emptied (with evict also by rewriting other sectors)
// and every tag read again. The first bad sector found, if any.
Finding Pass(Probe& probe, const std::vector<uint64_t>& places, bool evict) {
  Finding bad;
  for (uint64_t lba : places) {
    bad = WriteTag(probe, lba);
    if (bad.Bad || Stopped(probe)) return bad;
    Settle(probe, evict, probe.Total);
    bad = CheckTags(probe);
    if (bad.Bad || Stopped(probe)) return bad;
  }
  return bad;
}

// The power-of-two passes and the bisection; false when stopped.
bool Search(Probe& probe) {
  std::vector<uint64_t> places{0};
  for (uint64_t p = 1; p < probe.Total - 1; p *= 2) places.push_back(p);
  if (probe.Total > 1) places.push_back(probe.Total - 1);
  Finding bad = Pass(probe, places, false);
  if (Stopped(probe)) return false;
  if (!bad.Bad) {
    // What a cache may still hold goes to the medium before the last look.
    Settle(probe, true, probe.Total);
    bad = CheckTags(probe);
    if (Stopped(probe)) return false;
    // A cache hid it: which sector is past the edge shows only when the
    // cache is emptied after each tag.
    if (bad.Bad) bad = Pass(probe, places, true);
    if (Stopped(probe)) return false;
  }
  if (!bad.Bad) {
    probe.Result.Verdict = CapacityVerdict::Genuine;
    probe.Result.Edge = probe.Total;
    return true;
  }
  uint64_t hi = bad.At, lo = 0;
  bool anyGood = false;
  for (uint64_t lba : probe.Tagged)
    if (lba < hi) {
      lo = lba;
      anyGood = true;
    }
  const uint64_t shift = bad.Kind == CapacityVerdict::Wraps ? bad.At - bad.WrapTo : 0;
  Finding edge = bad;
  if (anyGood) {
    while (hi - lo > 1) {
      const uint64_t mid = lo + (hi - lo) / 2;
      const Finding found = TestSector(probe, mid, lo, shift);
      if (Stopped(probe)) return false;
      if (found.Bad && found.At <= mid) {
        hi = found.At;
        edge = found;
        if (found.At <= lo) break;  // an earlier sector failed after all
      } else {
        lo = mid;
      }
    }
  }
  probe.Result.Verdict = edge.Kind;
  probe.Result.Edge = hi;
  probe.Result.WrapTo = edge.Kind == CapacityVerdict::Wraps ? edge.WrapTo - (edge.At - hi) : 0;
  return true;
}

}  // namespace

JournalCard JournalCardOf(const uint8_t* identify) {
  const DriveReach reach = DescribeDriveReach();
  JournalCard card;
  card.Model = IdentifyText(identify, 27, 20);
  card.Serial = IdentifyText(identify, 10, 10);
  card.Sectors = IdentifyLbaSectors(identify);
  card.Where = std::string(reach.Way) + " " + reach.Location;
  return card;
}

namespace {

// Writes the journal's sectors back, newest first, empties the cache and
// reads them back: the sectors that do not hold their data.
std::vector<uint64_t> GiveBack(Probe& probe, const ProbeJournal& journal) {
  std::vector<uint64_t> wrong;
  for (auto record = journal.Records.rbegin(); record != journal.Records.rend(); ++record) {
    if (WriteAt(probe, record->Lba, record->Data.data()) != 0 && probe.Gone) return {};
  }
  // On a card that stores every sector what a cache still holds reaches its
  // own sectors; on one that does not, it is pushed out now, oldest first,
  // so that no tag lands on a sector after its data went back.
  Settle(probe, probe.Result.Verdict != CapacityVerdict::Genuine, probe.Result.Edge);
  uint8_t data[kSector];
  for (const JournalRecord& record : journal.Records) {
    if (ReadAt(probe, record.Lba, data) != 0 || std::memcmp(data, record.Data.data(), kSector) != 0)
      wrong.push_back(record.Lba);
    if (probe.Gone) return {};
  }
  return wrong;
}

std::string SectorsText(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

std::string ListText(const std::vector<uint64_t>& sectors) {
  std::string text;
  for (size_t i = 0; i < sectors.size() && i < 8; ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(sectors[i]);
  if (sectors.size() > 8) text += ", ...";
  return text;
}

struct DriveModes {
  uint8_t LbaMode, IncrementMode;
};
DriveModes UseLba() {
  const DriveModes kept{Drive.LbaMode, Drive.IncrementMode};
  Drive.LbaMode = 1;
  Drive.IncrementMode = 1;
  return kept;
}
void GiveBackModes(const DriveModes& kept) {
  Drive.LbaMode = kept.LbaMode;
  Drive.IncrementMode = kept.IncrementMode;
}
}  // namespace

int CapacityVerdictExitCode(CapacityVerdict verdict) {
  switch (verdict) {
    case CapacityVerdict::Genuine:
      return kExitNormal;
    case CapacityVerdict::Wraps:
      return kExitProbeWraps;
    case CapacityVerdict::Drops:
      return kExitProbeDrops;
    case CapacityVerdict::Fails:
      return kExitProbeFails;
  }
  return kExitNormal;
}

std::string CapacityVerdictLine(const CapacityProbeResult& r) {
  const uint64_t real = r.Verdict == CapacityVerdict::Genuine ? r.Announced : r.Edge;
  const std::string capacity = "real capacity " + SectorsText(real) + " (" +
                               std::to_string(real * kSector) + " bytes) of " +
                               std::to_string(r.Announced) + " announced";
  switch (r.Verdict) {
    case CapacityVerdict::Genuine:
      return "genuine: " + capacity;
    case CapacityVerdict::Wraps:
      return "wraps at sector " + std::to_string(r.Edge) + " to sector " +
             std::to_string(r.WrapTo) + ": " + capacity;
    case CapacityVerdict::Drops:
      return "drops writes past sector " + std::to_string(r.Edge - 1) + ": " + capacity;
    case CapacityVerdict::Fails:
      return "fails past sector " + std::to_string(r.Edge - 1) + ": " + capacity;
  }
  return capacity;
}

std::string CapacityVerdictJson(const CapacityProbeResult& r, int exitCode) {
  static constexpr const char* kNames[] = {"genuine", "wraps", "drops", "fails"};
  const uint64_t real = r.Verdict == CapacityVerdict::Genuine ? r.Announced : r.Edge;
  json::JsonObject root(0);
  root.Add("format", json::Quote("vata capacity probe"))
      .Add("format_version", json::Number(1))
      .Add("verdict", json::Quote(kNames[static_cast<int>(r.Verdict)]))
      .Add("line", json::Quote(CapacityVerdictLine(r)))
      .Add("announced_sectors", json::Number(r.Announced))
      .Add("real_sectors", json::Number(real))
      .Add("real_bytes", json::Number(real * kSector))
      .Add("edge_sector", r.Verdict == CapacityVerdict::Genuine ? "null" : json::Number(r.Edge))
      .Add("wraps_to_sector", r.Verdict == CapacityVerdict::Wraps ? json::Number(r.WrapTo) : "null")
      .Add("sectors_written", json::Number(r.SectorsWritten))
      .Add("sectors_read", json::Number(r.SectorsRead))
      .Add("cache_flushed", json::Bool(r.CacheFlushed))
      .Add("exit_code", json::Number(static_cast<uint64_t>(exitCode)));
  return root.Text() + "\n";
}

bool RestoreCardJournals(const std::string& folder) {
  std::vector<std::string> problems;
  std::vector<ProbeJournal> journals = ReadJournals(folder, problems);
  for (const std::string& problem : problems) ErrorLine(problem);
  if (journals.empty()) return true;
  uint8_t* identify = Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1];
  const uint16_t id = IdentifyDrive(Drive.DriveNumber, identify);
  const bool here = id == 0;
  const JournalCard card = here ? JournalCardOf(identify) : JournalCard{};
  bool allBack = true;
  const DriveModes kept = UseLba();
  for (ProbeJournal& journal : journals) {
    const std::string name = journal.Card.Model + " " + journal.Card.Serial + " (" +
                             SectorsText(journal.Card.Sectors) + ", " + journal.Card.Where + ")";
    if (!here || !(journal.Card == card)) {
      ErrorLine("the journal " + journal.Path + " holds " + SectorsText(journal.Records.size()) +
                " of card " + name + ", which is not the card here; it is kept until that card " +
                "is back");
      continue;
    }
    Probe probe;
    probe.Total = card.Sectors;
    probe.Run = journal.Run;
    probe.Area.resize(kEvictBatch * kSector);
    probe.Result.Verdict = CapacityVerdict::Fails;
    probe.Result.Edge = probe.Total;
    // Every journaled sector must hold its old data or a tag of that run:
    // else the card is another one of the same names.
    uint8_t data[kSector];
    uint64_t changed = 0;
    bool ours = true;
    for (const JournalRecord& record : journal.Records) {
      uint64_t tagged = 0;
      if (ReadAt(probe, record.Lba, data) != 0) continue;
      if (std::memcmp(data, record.Data.data(), kSector) == 0) continue;
      if (ProbeTagOf(journal.Run, data, tagged)) {
        ++changed;
        continue;
      }
      ours = false;
    }
    if (probe.Gone) {
      ErrorLine("the card went away; the journal " + journal.Path + " is kept");
      allBack = false;
      break;
    }
    if (!ours) {
      ErrorLine("the journal " + journal.Path + " names card " + name +
                ", but this card holds other data where it wrote; nothing was written and the " +
                "journal is kept");
      allBack = false;
      continue;
    }
    std::string error;
    if (changed == 0) {
      CloseJournal(journal);
      if (!RemoveJournal(journal, error)) ErrorLine(error);
      ErrorLine("the journal " + journal.Path + " of an interrupted probe was removed: the card " +
                "already held all its " + SectorsText(journal.Records.size()));
      continue;
    }
    const std::vector<uint64_t> wrong = GiveBack(probe, journal);
    if (probe.Gone) {
      ErrorLine("the card went away while its sectors were given back; the journal " +
                journal.Path + " is kept");
      allBack = false;
      break;
    }
    if (!wrong.empty()) {
      ErrorLine("the journal " + journal.Path + " was written back, but " +
                SectorsText(wrong.size()) + " read back different (" + ListText(wrong) +
                "); the journal is kept");
      allBack = false;
      continue;
    }
    if (!RemoveJournal(journal, error)) ErrorLine(error);
    ErrorLine("restored " + SectorsText(journal.Records.size()) + " of an interrupted probe from " +
              journal.Path + ", each read back");
  }
  GiveBackModes(kept);
  return allBack;
}

int RunCapacityProbe(const CapacityProbeSettings& settings, CapacityProbeResult* out) {
  uint8_t* identify = Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1];
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, identify);
  if (Drive.LastResult != 0) {
    ErrorLine("probe not started: the drive gave no IDENTIFY data (" +
              SurfaceResultText(Drive.LastResult) + ")");
    return kExitSurfaceNotRun;
  }
  Probe probe;
  probe.Total = IdentifyLbaSectors(identify);
  if (probe.Total < 2) {
    ErrorLine(
        "probe refused: the drive's IDENTIFY data show no LBA addressing, which it probes by; "
        "nothing was written");
    return kExitStartupFailure;
  }
  probe.Result.Announced = probe.Total;
  std::random_device seed;
  probe.Run = (static_cast<uint64_t>(seed()) << 32 | seed()) ^ static_cast<uint64_t>(getpid());
  probe.Area.resize(kEvictBatch * kSector);
  std::string error;
  if (!CreateJournal(settings.JournalFolder, JournalCardOf(identify), probe.Run, probe.Journal,
                     error)) {
    ErrorLine("probe refused: " + error + "; nothing was written");
    return kExitStartupFailure;
  }
  if (!settings.Quiet) {
    std::printf("Probe: %llu sectors announced; journal %s\n",
                static_cast<unsigned long long>(probe.Total), probe.Journal.Path.c_str());
    std::fflush(stdout);
  }
  const DriveModes kept = UseLba();
  const bool searched = Search(probe);
  int code = kExitNormal;
  if (probe.Gone) {
    ErrorLine("probe stopped: the card went away; its " +
              SectorsText(probe.Journal.Records.size()) + " written over are kept in the journal " +
              probe.Journal.Path + " and are written back at the next start with it");
    CloseJournal(probe.Journal);
    GiveBackModes(kept);
    return kExitSurfaceNotRun;
  }
  const std::vector<uint64_t> wrong = GiveBack(probe, probe.Journal);
  GiveBackModes(kept);
  if (probe.Gone || !wrong.empty()) {
    ErrorLine(probe.Gone ? "the card went away while its sectors were given back; the journal " +
                               probe.Journal.Path + " is kept"
                         : SectorsText(wrong.size()) + " read back different after they were " +
                               "given back (" + ListText(wrong) + "); the journal " +
                               probe.Journal.Path + " is kept");
    CloseJournal(probe.Journal);
    return kExitSurfaceNotRun;
  }
  if (!RemoveJournal(probe.Journal, error)) ErrorLine(error);
  if (!probe.Failure.empty()) {
    ErrorLine("probe stopped: " + probe.Failure + "; every sector written was given back");
    return kExitSurfaceNotRun;
  }
  if (!searched) {
    ErrorLine("probe stopped; every sector written was given back");
    return kExitSurfaceNotRun;
  }
  code = CapacityVerdictExitCode(probe.Result.Verdict);
  std::printf("%s\n", CapacityVerdictLine(probe.Result).c_str());
  if (!settings.Quiet) {
    std::printf("Sectors written: %llu (%s given back), read: %llu; cache %s\n",
                static_cast<unsigned long long>(probe.Result.SectorsWritten),
                SectorsText(probe.Journal.Records.size()).c_str(),
                static_cast<unsigned long long>(probe.Result.SectorsRead),
                probe.Result.CacheFlushed ? "flushed by FLUSH CACHE"
                                          : "pushed out by rewriting other sectors");
  }
  if (std::fflush(stdout) != 0) code = kExitOutputFailed;
  if (!settings.ReportFile.empty()) {
    const int failure =
        WriteDestination(settings.ReportFile, CapacityVerdictJson(probe.Result, code), 0644);
    if (failure != 0) {
      ErrorLine("report not written: " + settings.ReportFile + ": " + FileErrorText(failure));
      code = kExitOutputFailed;
    }
  }
  if (out != nullptr) *out = probe.Result;
  return code;
}
