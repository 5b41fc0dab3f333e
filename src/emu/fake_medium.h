// A counterfeit card's medium and a card's write cache, as fault-file rows
// make them (see fault_plan.h): a card that announces every sector of its
// image but stores only the first Real of them, and what happens past that
// edge; and a cache of recently written sectors, kept by the address the
// host wrote, that reaches the medium only when it overflows or is flushed,
// so that until then reads give back what was written even where the medium
// would not keep it.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class DiskImage;

enum class FakeKind {
  None,
  Wrap,   // sectors from Real on are sectors from WrapTo on, again and again
  Drop,   // writes from Real on are answered as done and lost; reads give zeros
  Error,  // reads and writes from Real on fail
};

class FakeMedium {
 public:
  FakeKind Kind = FakeKind::None;
  uint64_t Real = 0;    // the sectors the card stores
  uint64_t WrapTo = 0;  // Wrap: where sector Real lands
  uint32_t CacheSectors = 0;
  bool CacheFlushes = true;  // FLUSH CACHE empties the cache; else it is refused

  // Whether reads and writes go through this medium rather than straight
  // to the image.
  bool Active() const { return Kind != FakeKind::None || CacheSectors != 0; }
  bool HasCache() const { return CacheSectors != 0; }
  // Error: the sector is past the edge, where every access fails.
  bool Fails(uint64_t lba) const { return Kind == FakeKind::Error && lba >= Real; }

  // Each false when the image failed the transfer.
  bool Read(DiskImage& image, uint64_t lba, uint32_t count, uint8_t* data);
  bool Write(DiskImage& image, uint64_t lba, uint32_t count, const uint8_t* data);
  // Writes every cached sector to the medium, oldest first.
  bool Flush(DiskImage& image);

 private:
  // Where the sector lies in the image, or false for none (dropped).
  bool Place(uint64_t lba, uint64_t& place) const;
  bool ReadMedium(DiskImage& image, uint64_t lba, uint8_t* data);
  bool WriteMedium(DiskImage& image, uint64_t lba, const uint8_t* data);

  struct Cached {
    uint64_t Lba;
    std::vector<uint8_t> Data;
  };
  std::list<Cached> cache_;  // oldest first
  std::unordered_map<uint64_t, std::list<Cached>::iterator> cached_;
};
