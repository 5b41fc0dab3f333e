/*
 * Add scales a batch's time to a whole batch and counts it in a histogram, MedianMicros walks the
 * counts up to the middle one, and Slow compares a time with a multiple of it, so Slow must come
 * before Add for a batch not to weigh in its own judgement.
 */
#include "surface/batch_pace.h"

#include <algorithm>
#include <bit>

// Times below 16 have a bucket each; above, each octave has eight.
uint32_t BatchPace::BucketOf(uint32_t micros) {
  if (micros < 16) return micros;
  const uint32_t octave = static_cast<uint32_t>(std::bit_width(micros)) - 1;  // 4 to 31
  // The three bits below the leading one: 100 has octave 6 and eighth 4, so bucket 36, whose top
  // is 103.
  const uint32_t eighth = (micros >> (octave - 3)) & 7;
  return 16 + (octave - 4) * 8 + eighth;
}

uint32_t BatchPace::BucketTop(uint32_t bucket) {
  if (bucket < 16) return bucket;
  const uint32_t octave = (bucket - 16) / 8 + 4;
  const uint32_t eighth = (bucket - 16) % 8;
  // In 64 bits, since the last bucket's sum reaches 2^32 before the 1 is taken off.
  const uint64_t low = uint64_t{8 + eighth} << (octave - 3);
  return static_cast<uint32_t>(low + (uint64_t{1} << (octave - 3)) - 1);
}

void BatchPace::Add(uint32_t count, uint32_t batch, uint32_t micros) {
  if (count == 0) return;
  // 64 sectors of a 256-sector batch in 500 count as 2000; max keeps a count above batch from
  // being scaled down.
  const uint64_t whole = uint64_t{micros} * std::max(batch, count) / count;
  ++counts_[BucketOf(static_cast<uint32_t>(std::min<uint64_t>(whole, UINT32_MAX)))];
  ++batches_;
}

uint32_t BatchPace::MedianMicros() const {
  if (batches_ == 0) return 0;
  // The lower median of an even count.
  const uint64_t wanted = (batches_ + 1) / 2;
  uint64_t seen = 0;
  for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
    seen += counts_[bucket];
    if (seen >= wanted) return BucketTop(bucket);
  }
  return BucketTop(kBuckets - 1);
}

bool BatchPace::Slow(uint32_t micros) const {
  if (batches_ == 0 || micros <= kSlowBatchLeastMicros) return false;
  // The median is its bucket's top, so one of 1000 counts as 1023 and slow starts above 4092.
  return uint64_t{micros} > uint64_t{kSlowBatchFactor} * MedianMicros();
}
