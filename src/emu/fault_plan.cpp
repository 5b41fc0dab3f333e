/*
 * Turns the text of a fault file into a FaultPlan and, once the plan is in use, finds the next
 * sector a read stumbles on and plays out the wait of a slow one. LoadFaultPlan reads a bounded
 * file and hands its text to ParseFaultPlan, which cuts each line into words for ParseLine; that
 * picks the fault by its first word and leaves addresses to ParseSectors and codes to
 * ParseCommand. Parsing adds to the plan it is given and stops at the first bad line, so a plan is
 * complete only after a true result. The two hooks behind the slow wait are shared by every plan
 * in the process.
 */
#include "emu/fault_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/files/file_checks.h"
#include "platform/number_text.h"

namespace {

// A plan is a handful of faults: the file and the number of separate sector
// ranges it may name are bounded, a range itself may span the whole drive.
constexpr off_t kMaxFileBytes = 1 << 20;
// Bounds a number while it is parsed; the comparison with the drive's own size comes afterwards.
constexpr uint64_t kMaxSector = 0xFFFFFFFFFFFFull;  // a 48-bit LBA
constexpr uint64_t kMaxSlowMilliseconds = 60000;
// Held against the sum of the six plain sector lists, and separately against each slow line.
constexpr size_t kMaxRanges = 65536;

// A command code: hexadecimal, with an optional "h" suffix or "0x" prefix.
bool ParseCommand(std::string text, int& command) {
  // "EC", "0xEC" and "ECh" all give 236. The size test leaves at least one character after the
  // prefix is cut.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  // back() and pop_back() need a character to work on, hence the test for empty text.
  if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.pop_back();
  uint64_t value = 0;
  // command is written only on success, so a caller's default of -1 (every command) outlives a
  // word that does not parse.
  if (!ParseHexadecimal(text, 0xFF, value)) return false;
  command = static_cast<int>(value);
  return true;
}

// Adds one word of a SECTORS list to sectors. A slash marks C/H/S and is looked for before a dash;
// anything else is a number or FIRST-LAST. The insertion comes last, so a refused word leaves
// sectors as it was and only sets why.
bool ParseSectors(const std::string& word, const Geometry& g, SectorRanges& sectors,
                  std::string& why) {
  const uint64_t total = g.LbaSectors();
  const size_t slash = word.find('/');
  if (slash != std::string::npos) {
    const size_t second = word.find('/', slash + 1);
    uint64_t c = 0, h = 0, s = 0;
    // The missing second slash is tested first, because the pieces after it are cut by its
    // position.
    if (second == std::string::npos || !ParseDecimal(word.substr(0, slash), 65535, c) ||
        !ParseDecimal(word.substr(slash + 1, second - slash - 1), 255, h) ||
        !ParseDecimal(word.substr(second + 1), 255, s)) {
      why = "\"" + word + "\" is not an address C/H/S";
      return false;
    }
    // Cylinders and heads count from 0 but sectors from 1: s may equal g.Sectors, while 0 is
    // refused, which also keeps the s - 1 below from wrapping round.
    if (c >= static_cast<uint64_t>(g.Cylinders) || h >= static_cast<uint64_t>(g.Heads) || s < 1 ||
        s > static_cast<uint64_t>(g.Sectors)) {
      why = "\"" + word + "\" lies outside the geometry";
      return false;
    }
    // With 16 heads and 63 sectors a track, 2/3/4 becomes (2 * 16 + 3) * 63 + 4 - 1 = 2208.
    sectors.insert(static_cast<uint64_t>(
        (c * static_cast<uint64_t>(g.Heads) + h) * static_cast<uint64_t>(g.Sectors) + s - 1));
    return true;
  }
  const size_t dash = word.find('-');
  uint64_t first = 0, last = 0;
  // A single number is a range of one sector: the comma expression copies first into last and
  // yields true for the && chain.
  const bool ok = dash == std::string::npos
                      ? ParseDecimal(word, kMaxSector, first) && (last = first, true)
                      : ParseDecimal(word.substr(0, dash), kMaxSector, first) &&
                            ParseDecimal(word.substr(dash + 1), kMaxSector, last);
  if (!ok || last < first) {
    why = "\"" + word + "\" is not a sector number or range FIRST-LAST";
    return false;
  }
  // Since first is not above last, this one test covers the whole range. On a drive of 1000
  // sectors, 999 is the highest number taken.
  if (last >= total) {
    why = "sector " + std::to_string(last) + " lies beyond the drive's " + std::to_string(total) +
          " sectors";
    return false;
  }
  sectors.InsertRange(first, last);
  return true;
}

// Stores one line in the plan. words must not be empty, which ParseFaultPlan ensures by skipping
// blank lines. Each branch tests the number of arguments before it reads them. In the branches
// that take a list of sectors or commands directly into the plan, words before a bad one are
// already stored when the line fails.
bool ParseLine(const std::vector<std::string>& words, const Geometry& g, FaultPlan& plan,
               std::string& why) {
  const std::string& kind = words[0];
  const size_t args = words.size() - 1;
  // The kinds that take nothing but sectors share one branch; nullptr sends the line on to the
  // tests below.
  SectorRanges* list = kind == "unc"         ? &plan.Unc
                       : kind == "amnf"      ? &plan.Amnf
                       : kind == "writefail" ? &plan.WriteFail
                       : kind == "lostwrite" ? &plan.LostWrite
                       : kind == "idnf"      ? &plan.Idnf
                       : kind == "once"      ? &plan.Once
                                             : nullptr;
  if (list != nullptr) {
    if (args == 0) {
      why = kind + " needs at least one sector";
      return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      if (!ParseSectors(words[i], g, *list, why)) return false;
      // Summed over all six lists after each word, so the bound holds for the plan as a whole and
      // not for each line or kind.
      const size_t ranges = plan.Unc.RangeCount() + plan.Amnf.RangeCount() +
                            plan.WriteFail.RangeCount() + plan.Idnf.RangeCount() +
                            plan.LostWrite.RangeCount() + plan.Once.RangeCount();
      if (ranges > kMaxRanges) {
        why = "the plan names more than " + std::to_string(kMaxRanges) + " separate sector ranges";
        return false;
      }
    }
    return true;
  }
  if (kind == "abort") {
    if (args == 0) {
      why = "abort needs at least one command code";
      return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      int command = 0;
      if (!ParseCommand(words[i], command)) {
        why = "\"" + words[i] + "\" is not a command code (hexadecimal, 00 to FF)";
        return false;
      }
      // A set, so naming a command twice changes nothing, and several abort lines add up.
      plan.Abort.insert(static_cast<uint8_t>(command));
    }
    return true;
  }
  if (kind == "busy") {
    uint64_t reads = 0;
    // A count of 0 is refused because BusyAfter takes 0 to mean that the fault is off.
    if (args < 1 || args > 2 || !ParseDecimal(words[1], 1000000, reads) || reads == 0 ||
        (args == 2 && !ParseCommand(words[2], plan.BusyCommand))) {
      why = "busy needs a count of status reads (1 to 1000000) and optionally a command code";
      return false;
    }
    plan.BusyReads = static_cast<int>(reads);
    return true;
  }
  if (kind == "nodrq") {
    if (args > 1 || (args == 1 && !ParseCommand(words[1], plan.NoDataRequestCommand))) {
      why = "nodrq takes at most one command code";
      return false;
    }
    plan.NoDataRequest = true;
    return true;
  }
  if (kind == "diagnostic") {
    if (args != 1 || !ParseCommand(words[1], plan.DiagnosticCode)) {
      why = "diagnostic needs one code (hexadecimal, 00 to FF)";
      return false;
    }
    return true;
  }
  if (kind == "slow") {
    uint64_t milliseconds = 0;
    if (args < 2 || !ParseDecimal(words[1], kMaxSlowMilliseconds, milliseconds) ||
        milliseconds == 0) {
      why = "slow needs a time in milliseconds (1 to " + std::to_string(kMaxSlowMilliseconds) +
            ") and at least one sector";
      return false;
    }
    // Gathered in a local and pushed only when every word has parsed, so a bad line leaves no
    // half-filled entry. The order of the pushes matters: SleepForSlowSector lets the last line
    // win.
    FaultPlan::SlowSectors slow;
    slow.Milliseconds = static_cast<uint32_t>(milliseconds);
    for (size_t i = 2; i < words.size(); ++i) {
      if (!ParseSectors(words[i], g, slow.Sectors, why)) return false;
      if (slow.Sectors.RangeCount() > kMaxRanges) {
        why = "the line names more than " + std::to_string(kMaxRanges) + " separate sector ranges";
        return false;
      }
    }
    plan.Slow.push_back(std::move(slow));
    return true;
  }
  if (kind == "nosmart") {
    if (args != 0) {
      why = "nosmart takes no arguments";
      return false;
    }
    plan.NoSmart = true;
    return true;
  }
  if (kind == "smart") {
    uint64_t id = 0, value = 0, worst = 0, threshold = 0, raw = 0;
    // A sixth argument counts only if it is this very word; any other makes the test of the
    // argument count below fail.
    const bool prefail = args == 6 && words[6] == "prefail";
    if ((args != 5 && !prefail) || !ParseDecimal(words[1], 255, id) || id == 0 ||
        !ParseDecimal(words[2], 255, value) || !ParseDecimal(words[3], 255, worst) ||
        !ParseDecimal(words[4], 255, threshold) ||
        !ParseDecimal(words[5], 0xFFFFFFFFFFFFull, raw)) {
      why =
          "smart needs an attribute ID (1 to 255), its value, worst and threshold (0 to 255), its "
          "raw value (0 to 281474976710655) and optionally prefail";
      return false;
    }
    // Tested before the push: the thirtieth row is taken, the next one refused.
    if (plan.SmartRows.size() >= 30) {
      why = "the SMART table holds 30 attributes at most";
      return false;
    }
    plan.SmartRows.push_back({static_cast<uint8_t>(id), static_cast<uint8_t>(value),
                              static_cast<uint8_t>(worst), static_cast<uint8_t>(threshold), raw,
                              prefail});
    return true;
  }
  if (kind == "smartstatus") {
    if (args != 1 || words[1] != "exceeded") {
      why = "smartstatus takes one word: exceeded";
      return false;
    }
    plan.SmartExceeded = true;
    return true;
  }
  if (kind == "smarterror") {
    uint64_t lba = 0;
    if (args != 1 || !ParseDecimal(words[1], 0x0FFFFFFF, lba)) {
      why = "smarterror needs one LBA (0 to 268435455)";
      return false;
    }
    if (plan.SmartErrors.size() >= 65535) {
      why = "the SMART error log counts 65535 errors at most";
      return false;
    }
    plan.SmartErrors.push_back(lba);
    return true;
  }
  if (kind == "fake") {
    const uint64_t total = g.LbaSectors();
    uint64_t real = 0, to = 0;
    const bool wrap = args >= 1 && words[1] == "wrap";
    // Only wrap may carry a third argument. Without it to stays 0, so the wrap leads to the first
    // sector.
    const bool known = args >= 1 && (wrap || words[1] == "drop" || words[1] == "error");
    if (!known || args < 2 || args > (wrap ? 3u : 2u) ||
        !ParseDecimal(words[2], kMaxSector, real) ||
        (args == 3 && !ParseDecimal(words[3], kMaxSector, to))) {
      why = "fake needs wrap REAL [TO], drop REAL or error REAL (sectors)";
      return false;
    }
    // At least one sector must be real and at least one must not: a card of 1000 sectors takes 1
    // to 999.
    if (real == 0 || real >= total) {
      why = "fake: the real size must be 1 to " + std::to_string(total - 1) +
            " sectors, below the card's " + std::to_string(total);
      return false;
    }
    // The target of a wrap must itself be a stored sector. For drop and error to is 0 and real at
    // least 1, so they pass.
    if (to >= real) {
      why = "fake wrap: sector " + std::to_string(to) + " lies past the real size " +
            std::to_string(real);
      return false;
    }
    // Leaves the cache fields alone, so a fake line and a cache line combine in either order; a
    // second fake line replaces the first.
    plan.Fake.Kind = wrap ? FakeKind::Wrap : words[1] == "drop" ? FakeKind::Drop : FakeKind::Error;
    plan.Fake.Real = real;
    plan.Fake.WrapTo = to;
    return true;
  }
  if (kind == "cache") {
    uint64_t sectors = 0;
    if (args < 1 || args > 2 || !ParseDecimal(words[1], 65536, sectors) || sectors == 0 ||
        (args == 2 && words[2] != "noflush")) {
      why = "cache needs a size in sectors (1 to 65536) and optionally noflush";
      return false;
    }
    plan.Fake.CacheSectors = static_cast<uint32_t>(sectors);
    // A second argument other than noflush was refused above, so one argument means that flushing
    // works.
    plan.Fake.CacheFlushes = args == 1;
    return true;
  }
  if (kind == "absent") {
    if (args != 0) {
      why = "absent takes no arguments";
      return false;
    }
    plan.Absent = true;
    return true;
  }
  why = "unknown fault \"" + kind +
        "\" (known: unc, amnf, writefail, lostwrite, idnf, abort, busy, nodrq, diagnostic, absent, "
        "slow, fake, cache, once, nosmart, smart, smartstatus, smarterror)";
  return false;
}

}  // namespace

namespace {
// Hooks of the process, set once: the console's key check start-up gives (a
// slow sector's wait ends at a key) and a test's emulated sleep.
bool (*slowSectorBreak)() = nullptr;
void (*emulatedSleep)(uint32_t milliseconds) = nullptr;
constexpr uint32_t kBreakCheckMilliseconds = 50;
constexpr uint32_t kShortestBrokenWait = 100;

// All slow waits end up here, so the emulated sleep sees the same steps as the real one.
void Sleep(uint32_t milliseconds) {
  if (emulatedSleep != nullptr) {
    emulatedSleep(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
}  // namespace

void SetSlowSectorBreak(bool (*keyWaiting)()) { slowSectorBreak = keyWaiting; }

void SetEmulatedSleepForTesting(void (*sleep)(uint32_t milliseconds)) { emulatedSleep = sleep; }

// Searches the lines from the last to the first and stops at the first hit, so times never add up:
// after "slow 500 0-99" and "slow 20 10", sector 10 takes 20 ms and sector 11 takes 500. A sector
// in no line returns without a wait.
void FaultPlan::SleepForSlowSector(uint64_t lba) const {
  for (auto slow = Slow.rbegin(); slow != Slow.rend(); ++slow) {
    if (slow->Sectors.count(lba) == 0) continue;
    // A wait short enough sees the key soon enough when it is over, and is
    // never cut. A longer one is slept in steps with the key asked between
    // them: the time the question takes comes on top, so the wait is never
    // shorter than the sector's time.
    if (slowSectorBreak == nullptr || slow->Milliseconds <= kShortestBrokenWait) {
      Sleep(slow->Milliseconds);
      return;
    }
    // A wait of 120 ms is slept as 50, 50 and 20. The hook is asked before each step, the first
    // included, so a key already waiting ends the wait before any sleep.
    for (uint32_t left = slow->Milliseconds; left > 0 && !slowSectorBreak();) {
      const uint32_t step = std::min(left, kBreakCheckMilliseconds);
      Sleep(step);
      left -= step;
    }
    return;
  }
}

// Returning lba itself means that this very sector is faulty; ReadClean takes the result as the
// end of its clean stretch.
uint64_t FaultPlan::ReadFaultFrom(uint64_t lba) const {
  // A counterfeit medium or a write cache decides every read itself.
  if (Fake.Active()) return lba;
  // The nearest fault of any kind wins: from 200, with Once at 300 and Unc at 500, the answer is
  // 300, and 200 to 299 are clean. WriteFail and LostWrite are left out because they concern
  // writes only.
  uint64_t first =
      std::min({Idnf.FirstFrom(lba), Unc.FirstFrom(lba), Amnf.FirstFrom(lba), Once.FirstFrom(lba)});
  // Slow sectors return their data, yet they count here, or ReadClean would remember them as
  // clean.
  for (const SlowSectors& slow : Slow) first = std::min(first, slow.Sectors.FirstFrom(lba));
  return first;
}

bool ParseFaultPlan(const std::string& text, const std::string& source, const Geometry& geometry,
                    FaultPlan& plan, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before comments and blank lines are dropped, so the number in a message is the line
    // of the file.
    ++number;
    const size_t hash = line.find('#');
    // The hash needs no space before it: "unc 5#x" names sector 5.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream items(line);
    std::vector<std::string> words;
    // Splits at any white space, so tabs and the carriage return of a DOS line end vanish as well.
    for (std::string word; items >> word;) words.push_back(word);
    if (words.empty()) continue;
    std::string why;
    if (!ParseLine(words, geometry, plan, why)) {
      error = "fault file " + source + " line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

bool LoadFaultPlan(const std::string& path, const Geometry& geometry, FaultPlan& plan,
                   std::string& error) {
  const std::string name = "fault file " + path + ": ";
  // Judged before it is opened, so that a FIFO or a device is never opened,
  // nor a planted link followed, nor an image of this run read as faults.
  int refusal = 0;
  const int fd = OpenSource(path, true, refusal, kFileIsFaultFile);
  if (fd < 0) {
    error =
        name + (refusal == ENOENT || refusal > 0 ? "cannot open: " : "") + FileErrorText(refusal);
    return false;
  }
  struct stat info {};
  // Turns a big file away before any of it is read; the loop below keeps its own bound, since the
  // file may grow meanwhile.
  if (fstat(fd, &info) != 0 || info.st_size > kMaxFileBytes) {
    error = name + "holds " + std::to_string(info.st_size) + " bytes, more than the " +
            std::to_string(kMaxFileBytes) + " a fault file may hold";
    close(fd);
    return false;
  }
  std::string text;
  char block[4096];
  int failure = 0;
  // Reads on while the text is exactly at the bound, so a file of 1048576 bytes ends normally,
  // while one more byte takes the text past it and is noticed below.
  while (text.size() <= static_cast<size_t>(kMaxFileBytes)) {
    const ssize_t n = read(fd, block, sizeof block);
    // A signal interrupted the call before any data came; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // Kept now because close() may change errno before the message is made.
    if (n < 0) failure = errno;
    if (n <= 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  close(fd);
  if (failure != 0) {
    error = name + "cannot read: " + std::strerror(failure);
    return false;
  }
  if (text.size() > static_cast<size_t>(kMaxFileBytes)) {
    error =
        name + "grew beyond the " + std::to_string(kMaxFileBytes) + " bytes a fault file may hold";
    return false;
  }
  if (!ParseFaultPlan(text, path, geometry, plan, error)) return false;
  // Device and inode come from the open descriptor, so the file reserved is the one that was read,
  // even if the path leads elsewhere by now. A plan that failed to parse reserves nothing.
  plan.File = FileReservation(info.st_dev, info.st_ino, FileRole::FaultFile);
  return true;
}
