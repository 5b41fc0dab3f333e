// Faults injected into an emulated drive, read from a small text file. One
// fault a line, "#" starts a comment:
//
//   unc SECTORS          reads and verifies fail with UNC until rewritten
//   amnf SECTORS         reads and verifies fail with AMNF until rewritten
//   writefail SECTORS    writes, formats and erases fail (nothing is stored)
//   lostwrite SECTORS    writes are answered as done but nothing is stored
//   idnf SECTORS         every access ends with IDNF
//   abort CMD            the command (hexadecimal code) ends with ABRT
//   busy N [CMD]         BSY for N status reads after every command, or CMD
//   nodrq [CMD]          the data request never comes (every data command,
//                        or CMD)
//   diagnostic CODE      EXECUTE DIAGNOSTICS reports CODE (hexadecimal)
//   absent               the drive does not answer at all
//   slow MS SECTORS      reads, verifies and writes of these sectors take MS
//                        milliseconds each
//   fake wrap REAL [TO]  a counterfeit card storing REAL sectors: sector REAL
//                        is sector TO (0 without it), REAL+1 is TO+1, and so
//                        on round again
//   fake drop REAL       writes from sector REAL on are answered as done and
//                        lost; reads there give zeros
//   fake error REAL      reads and writes from sector REAL on fail (UNC, and
//                        ABRT with the write-failed extended code)
//   cache N [noflush]    a write cache of N sectors (1 to 65536), kept by the
//                        address written: a sector reaches the medium when N
//                        newer ones push it out or FLUSH CACHE empties the
//                        cache (with noflush FLUSH CACHE is aborted, as on a
//                        card without the command)
//   once SECTORS         the first read or verify of each sector fails with
//                        UNC, every later one reads (a flaky sector); a
//                        write clears it
//   nosmart              the card has no SMART
//   smart ID VALUE WORST THRESHOLD RAW [prefail]
//                        a row of the SMART attribute table (smart_table.h):
//                        replaces the row of that ID or adds one
//   smartstatus exceeded SMART RETURN STATUS reports a threshold exceeded
//   smarterror LBA       an entry of the SMART error log (UNC at LBA)
//
// SECTORS is a list of LBA numbers, LBA ranges FIRST-LAST and physical
// addresses C/H/S (in the drive's own geometry). An empty file is an empty
// plan.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "emu/disk_image.h"
#include "emu/fake_medium.h"
#include "emu/sector_ranges.h"
#include "platform/files/file_checks.h"

struct FaultPlan {
  SectorRanges Unc;   // cleared sector by sector as they are rewritten
  SectorRanges Amnf;  // likewise
  SectorRanges WriteFail;
  SectorRanges LostWrite;
  SectorRanges Idnf;
  std::set<uint8_t> Abort;
  int BusyReads = 0;
  int BusyCommand = -1;  // -1: every command
  bool NoDataRequest = false;
  int NoDataRequestCommand = -1;  // -1: every command with a data phase
  int DiagnosticCode = 0x01;
  bool Absent = false;
  // Slow sectors, a line of the file each: the last line naming a sector
  // gives its time.
  struct SlowSectors {
    SectorRanges Sectors;
    uint32_t Milliseconds = 0;
  };
  std::vector<SlowSectors> Slow;
  // A counterfeit card's edge and a write cache: reads and writes of the
  // medium go through it when either is set.
  FakeMedium Fake;
  // Sectors whose next read or verify fails once (cleared as each fails).
  SectorRanges Once;
  // SMART: none at all, the rows set, the status, the error log's entries.
  bool NoSmart = false;
  struct SmartRow {
    uint8_t Id = 0, Value = 0, Worst = 0, Threshold = 0;
    uint64_t Raw = 0;
    bool PreFailure = false;
  };
  std::vector<SmartRow> SmartRows;
  bool SmartExceeded = false;
  std::vector<uint64_t> SmartErrors;
  // The file the plan was read from stays a file of the run while the plan
  // lives: no data file or report may change it.
  FileReservation File;

 private:
  uint64_t cleanFirst_ = 0, cleanEnd_ = 0;  // sectors [first, end) meet no read fault

 public:
  // Whether a read or verify of the sector meets no fault of the plan. The
  // sectors from the last miss up to the next faulty one are remembered, so
  // that a walk asks the plan once per fault, not once per sector: faults
  // only go (a rewrite clears them), so what was clean stays clean. A fault
  // kind a read meets must be in ReadFaultFrom, and a fault added while the
  // plan is in use must call ForgetClean.
  bool ReadClean(uint64_t lba) {
    if (lba - cleanFirst_ < cleanEnd_ - cleanFirst_) [[likely]]
      return true;
    cleanFirst_ = lba;
    cleanEnd_ = ReadFaultFrom(lba);
    return cleanEnd_ > lba;
  }
  // The first sector from lba on that a read meets a fault at (IDNF, UNC,
  // AMNF, once, slow; every sector while a counterfeit medium or a write cache is
  // set), or UINT64_MAX.
  uint64_t ReadFaultFrom(uint64_t lba) const;
  void ForgetClean() { cleanFirst_ = cleanEnd_ = 0; }

  // Takes the time an access to the sector takes: nothing unless it is slow.
  void TakeAccessTime(uint64_t lba) const {
    if (!Slow.empty()) [[unlikely]]
      SleepForSlowSector(lba);
  }
  void SleepForSlowSector(uint64_t lba) const;

  // A sector of Once fails this time and never again.
  bool TakeOnce(uint64_t lba) {
    if (Once.empty() || Once.count(lba) == 0) [[likely]]
      return false;
    Once.erase(lba);
    return true;
  }

  bool BusyAfter(uint8_t command) const {
    return BusyReads > 0 && (BusyCommand < 0 || BusyCommand == command);
  }
  bool WithholdsData(uint8_t command) const {
    return NoDataRequest && (NoDataRequestCommand < 0 || NoDataRequestCommand == command);
  }
};

// What a slow sector's wait of more than 100 ms asks every 50 ms: when it
// answers true (a key is waiting), the wait ends at once, so that the user's
// key is seen within a tenth of a second however slow the sector (a shorter
// wait is always whole). nullptr: none.
void SetSlowSectorBreak(bool (*keyWaiting)());
// What a slow sector's wait sleeps through: tests and the fuzz harness give
// a sleep that only counts the time, so a slow sector costs them none.
// nullptr: real sleeping.
void SetEmulatedSleepForTesting(void (*sleep)(uint32_t milliseconds));

// Reads the plan. geometry is the drive's physical geometry, for C/H/S
// addresses and the range check. On failure the message names the file and
// the line.
bool LoadFaultPlan(const std::string& path, const Geometry& geometry, FaultPlan& plan,
                   std::string& error);
// The same for text already in memory; source names it in messages.
bool ParseFaultPlan(const std::string& text, const std::string& source, const Geometry& geometry,
                    FaultPlan& plan, std::string& error);
