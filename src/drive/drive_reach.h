// How the selected drive is reached, in the one wording every screen, the
// report and the notices take from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One fact of how the drive is reached, as the report's access object
// gives it: a number, a text, or none (a text left empty).
struct ReachFact {
  const char* Key = "";  // "io_base", "device"
  bool IsNumber = false;
  uint64_t Number = 0;
  std::string Text;
};
inline ReachFact NumberFact(const char* key, uint64_t number) { return {key, true, number, {}}; }
inline ReachFact TextFact(const char* key, std::string text) {
  return {key, false, 0, std::move(text)};
}

// How the selected drive is reached, in the one wording every screen, the
// report and the notices take from.
struct DriveReach {
  const char* Way = "";  // "ports", "socket services", "pass-through"
  // "1F0h master", "adapter 0, socket 1", "/dev/sdb"; "no device" for a
  // pass-through drive number with no device behind it.
  std::string Location;
  // The device as the screens name it, "/dev/sdb (MODEL)"; empty when the
  // way has none.
  std::string DeviceName;
  // The menu's first line under the banner, and whether an empty line
  // follows it.
  std::string MenuLine;
  bool MenuLineGap = false;
  // Where the drive's IDENTIFY data come from when not from the drive
  // itself (a reader that makes them from what it tells), for the drive
  // information; empty: from the drive.
  std::string IdentityNote;
  // The lines of vars that say where the drive is: label and value.
  std::vector<std::pair<const char*, std::string>> Where;
  // The report's facts after the way and the location, in their order.
  std::vector<ReachFact> Facts;
};
DriveReach DescribeDriveReach();
