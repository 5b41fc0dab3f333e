// The --drive option value and the default image's place.
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <set>

#include "emu/disk_image.h"
#include "emu/drive_location.h"
#include "emu/emulation.h"
#include "platform/number_text.h"
#include "standard/task_file.h"

namespace {

// Cuts the text at its first two slashes, so "320/2/32" gives 320, 2 and 32. A third slash stays
// in the last piece and goes to the number check with it. Fields are stored one by one, so after a
// failure drive may already hold some of the new values.
bool ParseGeometry(const std::string& text, EmulatedDriveConfig& drive, std::string& error) {
  const size_t first = text.find('/');
  const size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  if (second == std::string::npos ||
      !ParseDecimalIn(text.substr(0, first), 1, kMaxCylinders, drive.Cylinders) ||
      !ParseDecimalIn(text.substr(first + 1, second - first - 1), 1, kMaxHeads, drive.Heads) ||
      !ParseDecimalIn(text.substr(second + 1), 1, kMaxSectorsPerTrack, drive.Sectors)) {
    error = "geometry must be CYLINDERS/HEADS/SECTORS with 1-" + std::to_string(kMaxCylinders) +
            " cylinders, 1-" + std::to_string(kMaxHeads) + " heads and 1-" +
            std::to_string(kMaxSectorsPerTrack) + " sectors per track: \"" + text + "\"";
    return false;
  }
  return true;
}

// IDENTIFY texts are shown on screens: printable ASCII only.
bool ParseText(const std::string& key, const std::string& text, size_t limit, std::string& value,
               std::string& error) {
  // The limit counts bytes, and value is assigned only once the whole text has passed.
  if (text.empty() || text.size() > limit) {
    error = key + " must have 1 to " + std::to_string(limit) + " characters";
    return false;
  }
  for (char c : text) {
    // Bytes above 7Fh are refused whether char is signed or not: they compare either as negative
    // or as greater than 7Eh.
    if (c < 0x20 || c > 0x7E) {
      error = key + " may hold printable ASCII characters only";
      return false;
    }
  }
  value = text;
  return true;
}

// Five bytes of one or two hexadecimal digits, separated by '/'. Five zeros
// would unlock rather than lock, so they are no key.
bool ParseLockKey(const std::string& text, std::array<uint8_t, 5>& key, std::string& error) {
  // The bytes are collected in a local array, so key keeps its old value when the text is refused.
  std::array<uint8_t, 5> bytes{};
  size_t at = 0;
  bool ok = true;
  for (size_t i = 0; i < bytes.size() && ok; ++i) {
    // The last byte takes all the remaining text, so a sixth part or a trailing slash ends up in
    // its digits and is refused there. A slash missing earlier gives empty digits, which fail as
    // well.
    const size_t end = i + 1 < bytes.size() ? text.find('/', at) : text.size();
    const std::string digits = end == std::string::npos ? std::string() : text.substr(at, end - at);
    ok = !digits.empty() && digits.size() <= 2;
    for (char c : digits) {
      const int value = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (value < 0) ok = false;
      // Each digit pushes the one before it up four bits: "5A" gives 05h, then 5Ah. A bad digit
      // also stores something here, but ok is already false and the bytes are dropped.
      bytes[i] = static_cast<uint8_t>(bytes[i] << 4 | (value & 0x0F));
    }
    // When no slash was found, ok is false and the loop ends before this position is used; substr
    // would throw on it.
    at = end == std::string::npos ? end : end + 1;
  }
  if (!ok) {
    error = "lock-key must be five hexadecimal bytes B/B/B/B/B, such as 55/AA/5A/A5/00: \"" + text +
            "\"";
    return false;
  }
  if (bytes == std::array<uint8_t, 5>{}) {
    error = "lock-key 00/00/00/00/00 is the unlock pattern and cannot be a key";
    return false;
  }
  key = bytes;
  return true;
}

// Splits at the first '=', so a value may itself contain '='. It cannot contain a comma, because
// ParseDriveOption has already cut the items there.
bool ParseKey(const std::string& item, EmulatedDriveConfig& drive, std::string& error) {
  const size_t equals = item.find('=');
  if (equals == std::string::npos) {
    error = "expected key=value, got \"" + item + "\"";
    return false;
  }
  const std::string key = item.substr(0, equals);
  const std::string value = item.substr(equals + 1);
  if (key == "geometry") return ParseGeometry(value, drive, error);
  // 40 and 20 characters are the sizes of the model and serial number fields in IDENTIFY data.
  if (key == "model") return ParseText(key, value, 40, drive.Model, error);
  if (key == "serial") return ParseText(key, value, 20, drive.Serial, error);
  if (key == "lock-key") return ParseLockKey(value, drive.LockKey, error);
  if (key == "lba48") {
    if (value != "yes" && value != "no") {
      error = "lba48 must be yes or no: \"" + value + "\"";
      return false;
    }
    // Only 0 or 1 is stored, so the initial -1 still tells Lba48Wanted that the key was not given.
    drive.Lba48 = value == "yes" ? 1 : 0;
    return true;
  }
  if (key == "faults") {
    if (value.empty()) {
      error = "faults needs a file name";
      return false;
    }
    // Only the name is kept here; OpenDrive loads the file once the image's geometry is known.
    drive.FaultsPath = value;
    return true;
  }
  error = "unknown key \"" + key + "\" (known: geometry, faults, model, serial, lock-key, lba48)";
  return false;
}

}  // namespace

// Takes the location up to the first '=', the image path up to the next comma, then one key=value
// item per comma. "master=a.img,lba48=no" gives master, a.img and one item. An image path may
// contain '=' but no comma. On failure drive is left partly filled, so callers should use it only
// after true.
bool ParseDriveOption(const std::string& text, EmulatedDriveConfig& drive, std::string& error) {
  drive = EmulatedDriveConfig{};
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    error = "--drive needs LOCATION=IMAGE: \"" + text + "\"";
    return false;
  }
  drive.Location = text.substr(0, equals);
  DriveLocation location;
  if (!FindDriveLocation(drive.Location, location)) {
    error = "unknown drive location \"" + drive.Location +
            "\" (known: master, slave, secondary-master, secondary-slave, socket1, socket2, "
            "adapter1-socket1, adapter1-socket2)";
    return false;
  }
  std::string rest = text.substr(equals + 1);
  size_t comma = rest.find(',');
  drive.ImagePath = rest.substr(0, comma);
  if (drive.ImagePath.empty()) {
    error = "--drive " + drive.Location + " needs an image file name";
    return false;
  }
  std::set<std::string> seen;
  // With no comma left, substr takes the rest of the text and the loop ends after that item. A
  // trailing comma yields an empty item, which ParseKey refuses for its missing '='.
  while (comma != std::string::npos) {
    rest = rest.substr(comma + 1);
    comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    const std::string key = item.substr(0, item.find('='));
    if (!seen.insert(key).second) {
      error = "key \"" + key + "\" given twice";
      return false;
    }
    if (!ParseKey(item, drive, error)) return false;
  }
  return true;
}

// Without the key the size decides, so geometry must already be the one DiskImage::Open filled in;
// zero fields would count as no sectors. A card of exactly kLba28Limit sectors does not get the
// feature set.
bool Lba48Wanted(const EmulatedDriveConfig& drive, const Geometry& geometry) {
  if (drive.Lba48 >= 0) return drive.Lba48 == 1;
  return geometry.LbaSectors() > kLba28Limit;
}

// Only builds the name; AddDefaultCard makes the folders. An unset or empty HOME falls back to the
// user's password entry, and without such an entry to the root folder.
std::string DefaultImagePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory
  // rules say.
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* entry = getpwuid(getuid());
      home = entry != nullptr ? entry->pw_dir : "/";
    }
    base = std::string(home) + "/.local/share";
  }
  return base + "/vata/default.img";
}
