/*
 * Turns a disk's sysfs entries into the short texts of a device list. DiskWayFactsOf gathers the
 * facts that WayOfDisk ranks into one label, and ReaderOfDisk uses the same facts to leave out
 * disks it has no reader for. Nothing is kept between calls, and an attribute that cannot be read
 * counts as an empty line.
 */
#include "access/disk_way.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::string LineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

bool ListsAtaPage(const fs::path& device) {
  if (fs::exists(device / "vpd_pg89")) return true;
  for (const char* list : {"vpd_pg0", "vpd_pg00"}) {
    std::ifstream pages(device / list, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(pages)), std::istreambuf_iterator<char>());
    // The first 4 bytes are the page header and the page codes follow, so a header byte of 89h is
    // not mistaken for a listed page. The first list longer than its header decides.
    if (bytes.size() > 4) return bytes.find('\x89', 4) != std::string::npos;
  }
  return false;
}

// The USB device a disk sits on: the nearest folder above it with USB ids.
bool UsbIdsOf(const fs::path& device, uint16_t& vendor, uint16_t& product) {
  // Climbs from the SCSI device towards the root. A folder with only one of the two ids is passed
  // over.
  for (fs::path at = device; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    const std::string v = LineOf(at / "idVendor"), p = LineOf(at / "idProduct");
    if (v.empty() || p.empty()) continue;
    vendor = static_cast<uint16_t>(std::strtoul(v.c_str(), nullptr, 16));
    product = static_cast<uint16_t>(std::strtoul(p.c_str(), nullptr, 16));
    return true;
  }
  return false;
}

// host:channel:target:lun of a SCSI device's folder.
bool AddressOf(const fs::path& device, unsigned (&address)[4]) {
  // A name such as "6:0:0:1" gives four numbers; "target6:0:0" fails at its first letter, so other
  // folders drop out.
  return std::sscanf(device.filename().c_str(), "%u:%u:%u:%u", &address[0], &address[1],
                     &address[2], &address[3]) == 4;
}
}  // namespace

// The order is the ranking: libata wins over everything that concerns bridges, and a kernel block
// hides a listed ATA page, since the command would not get through.
const char* WayOfDisk(const DiskWayFacts& facts) {
  if (!facts.Scsi) return "block";
  if (facts.Libata) return "ATA";
  if (facts.KernelBlocksAta) return "blocked by the kernel";
  if (facts.ListsAtaPage) return "ATA?";
  return "SCSI";
}

bool QuirksBlockAta(const std::string& quirks, uint16_t vendor, uint16_t product) {
  std::stringstream entries(quirks);
  for (std::string entry; std::getline(entries, entry, ',');) {
    unsigned v = 0, p = 0;
    char flags[64] = {};
    // Two ids are enough: an entry without flags still matches its device and ends the search with
    // false.
    if (std::sscanf(entry.c_str(), "%x:%x:%63s", &v, &p, flags) < 2) continue;
    if (v != vendor || p != product) continue;
    // The first entry for the device is the one the kernel takes.
    return std::string(flags).find('t') != std::string::npos;
  }
  return false;
}

DiskWayFacts DiskWayFactsOf(const std::string& name) {
  DiskWayFacts facts;
  std::error_code failure;
  const fs::path link = fs::path("/sys/block") / name / "device";
  facts.Scsi = fs::exists(link / "scsi_device", failure);
  if (!facts.Scsi) return facts;
  // The resolved path names every parent folder, which the link itself does not show; the ata port
  // is looked for among them.
  const fs::path device = fs::canonical(link, failure);
  if (failure) return facts;
  for (const fs::path& part : device) {
    const std::string text = part.string();
    // "ata1" counts and "ata_port" does not; the length test keeps out a bare "ata", which has no
    // digit to fail on.
    if (text.size() > 3 && text.starts_with("ata") &&
        text.find_first_not_of("0123456789", 3) == std::string::npos)
      facts.Libata = true;
  }
  facts.ListsAtaPage = ListsAtaPage(link);
  uint16_t vendor = 0, product = 0;
  if (UsbIdsOf(device, vendor, product)) {
    facts.KernelBlocksAta =
        QuirksBlockAta(LineOf("/sys/module/usb_storage/parameters/quirks"), vendor, product);
  }
  return facts;
}

std::string SlotOfDisk(const std::string& name) {
  std::error_code failure;
  const fs::path device = fs::canonical(fs::path("/sys/block") / name / "device", failure);
  unsigned address[4];
  if (failure || !AddressOf(device, address)) return {};
  unsigned luns = 0;
  // The disk's own folder is counted too: 6:0:0:1 beside 6:0:0:0 gives "lun 1 of 2".
  for (const auto& entry : fs::directory_iterator(device.parent_path(), failure)) {
    unsigned other[4];
    if (AddressOf(entry.path(), other) && other[0] == address[0] && other[1] == address[1] &&
        other[2] == address[2])
      ++luns;
  }
  return "lun " + std::to_string(address[3]) + " of " + std::to_string(luns == 0 ? 1 : luns);
}

std::string ReaderOfDisk(const std::string& name) {
  const DiskWayFacts facts = DiskWayFactsOf(name);
  if (!facts.Scsi || facts.Libata) return {};
  std::string reader;
  for (const char* file : {"vendor", "model", "rev"}) {
    const std::string part = LineOf(fs::path("/sys/block") / name / "device" / file);
    const size_t first = part.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (!reader.empty()) reader += ' ';
    reader += part.substr(first);
  }
  return reader;
}

std::string CardInDisk(const std::string& name) {
  const fs::path disk = fs::path("/sys/block") / name;
  if (LineOf(disk / "removable") != "1") return "-";
  // An unreadable size parses as 0 and so reads as "none".
  return std::strtoull(LineOf(disk / "size").c_str(), nullptr, 10) != 0 ? "yes" : "none";
}
