// The pace the surface walk learns from its batches: the median time of a
// batch so far, kept in buckets an eighth of an octave wide (so in constant
// memory whatever the card's size), and the rule that calls a batch slow.
#pragma once

#include <array>
#include <cstdint>

// A batch is slow when it takes more than this many times the median batch
// so far, and more than kSlowBatchLeastMicros: the manual's k.
constexpr uint32_t kSlowBatchFactor = 4;
// Below this no batch is called slow, whatever the median: a scheduler's
// tick on an emulated card that moves a batch in microseconds.
constexpr uint32_t kSlowBatchLeastMicros = 1000;

class BatchPace {
 public:
  // A clean batch of count sectors that took micros, the walk's batch being
  // batch sectors: kept as the time a whole batch takes at its pace.
  void Add(uint32_t count, uint32_t batch, uint32_t micros);
  // The number of batches kept.
  uint64_t Batches() const { return batches_; }
  // The median whole batch's time so far (the top of its bucket, within an
  // eighth of it); 0 before any batch.
  uint32_t MedianMicros() const;
  // Whether a clean batch that took micros is slow by the median so far: a
  // batch before any median is never slow. A batch shorter than the walk's
  // is held to the same time as a whole one.
  bool Slow(uint32_t micros) const;

  // The bucket of a time and the greatest time it holds.
  static uint32_t BucketOf(uint32_t micros);
  static uint32_t BucketTop(uint32_t bucket);
  static constexpr uint32_t kBuckets = 16 + 28 * 8;

 private:
  std::array<uint64_t, kBuckets> counts_{};
  uint64_t batches_ = 0;
};
