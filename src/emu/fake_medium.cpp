/*
 * Stands between a drive and its image, sending sectors through an optional write cache and then
 * through a medium that may wrap or lose them. Reads prefer the cached copy; writes reach the
 * medium when pushed out of the cache or flushed. The list and its index describe the same sectors
 * and must change together.
 */
#include "emu/fake_medium.h"

#include <cstring>

#include "emu/disk_image.h"

namespace {
constexpr size_t kSector = 512;
}

bool FakeMedium::Place(uint64_t lba, uint64_t& place) const {
  if (Kind == FakeKind::None || lba < Real) {
    place = lba;
    return true;
  }
  if (Kind == FakeKind::Wrap) {
    // With Real 1000 and WrapTo 200, sector 1000 lands on 200, 1799 on 999 and 1800 on 200 again.
    // WrapTo must be below Real, or the divisor is zero.
    place = WrapTo + (lba - Real) % (Real - WrapTo);
    return true;
  }
  // Error sectors end here too and would be treated as dropped, so callers have to ask Fails()
  // first.
  return false;
}

bool FakeMedium::ReadMedium(DiskImage& image, uint64_t lba, uint8_t* data) {
  uint64_t place = 0;
  if (!Place(lba, place)) {
    std::memset(data, 0, kSector);
    return true;
  }
  return image.Read(place, 1, data);
}

bool FakeMedium::WriteMedium(DiskImage& image, uint64_t lba, const uint8_t* data) {
  uint64_t place = 0;
  if (!Place(lba, place)) return true;
  return image.Write(place, 1, data);
}

bool FakeMedium::Read(DiskImage& image, uint64_t lba, uint32_t count, uint8_t* data) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* sector = data + static_cast<size_t>(i) * kSector;
    const auto hit = cached_.find(lba + i);
    if (hit != cached_.end()) {
      std::memcpy(sector, hit->second->Data.data(), kSector);
    } else if (!ReadMedium(image, lba + i, sector)) {
      return false;
    }
  }
  return true;
}

bool FakeMedium::Write(DiskImage& image, uint64_t lba, uint32_t count, const uint8_t* data) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* sector = data + static_cast<size_t>(i) * kSector;
    if (CacheSectors == 0) {
      if (!WriteMedium(image, lba + i, sector)) return false;
      continue;
    }
    // A sector written again is the newest: it leaves the cache last.
    const auto hit = cached_.find(lba + i);
    if (hit != cached_.end()) cache_.erase(hit->second);
    cache_.push_back({lba + i, std::vector<uint8_t>(sector, sector + kSector)});
    cached_[lba + i] = std::prev(cache_.end());
    while (cache_.size() > CacheSectors) {
      const Cached& oldest = cache_.front();
      // On failure the sector stays in both list and index, so a later write or flush tries it
      // again.
      if (!WriteMedium(image, oldest.Lba, oldest.Data.data())) return false;
      // The index entry goes first, since oldest refers into the list node that pop_front
      // destroys.
      cached_.erase(oldest.Lba);
      cache_.pop_front();
    }
  }
  return true;
}

bool FakeMedium::Flush(DiskImage& image) {
  while (!cache_.empty()) {
    const Cached& oldest = cache_.front();
    if (!WriteMedium(image, oldest.Lba, oldest.Data.data())) return false;
    cached_.erase(oldest.Lba);
    cache_.pop_front();
  }
  return true;
}
