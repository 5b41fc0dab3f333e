// The pace the walk learns from its batches: the median batch in buckets
// an eighth of an octave wide, and which batch is slow by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "surface/batch_pace.h"

namespace {

TEST(BatchPace, EveryTimeLiesInItsBucketAndTheBucketsAreEighthsOfAnOctave) {
  for (uint32_t micros :
       {0u, 1u, 15u, 16u, 17u, 31u, 32u, 35u, 36u, 1000u, 65535u, 65536u, 123456789u, UINT32_MAX}) {
    const uint32_t bucket = BatchPace::BucketOf(micros);
    ASSERT_LT(bucket, BatchPace::kBuckets) << micros;
    EXPECT_GE(BatchPace::BucketTop(bucket), micros);
    if (bucket > 0) {
      EXPECT_LT(BatchPace::BucketTop(bucket - 1), micros) << micros;
    }
    // The top overstates a time by less than an eighth.
    EXPECT_LE(uint64_t{BatchPace::BucketTop(bucket)} * 8, uint64_t{micros} * 9 + 8) << micros;
  }
  EXPECT_EQ(BatchPace::BucketTop(BatchPace::kBuckets - 1), UINT32_MAX);
}

struct PaceCase {
  const char* Name;
  std::vector<uint32_t> Batches;  // whole batches' times, in order
  uint32_t Median;
  uint32_t SlowFrom;  // the least time that is slow by them
};

class BatchPaceTest : public testing::TestWithParam<PaceCase> {};

TEST_P(BatchPaceTest, TheMedianSoFarSaysWhichBatchIsSlow) {
  const PaceCase& c = GetParam();
  BatchPace pace;
  for (uint32_t micros : c.Batches) pace.Add(64, 64, micros);
  EXPECT_EQ(pace.Batches(), c.Batches.size());
  EXPECT_EQ(pace.MedianMicros(), c.Median);
  EXPECT_FALSE(pace.Slow(c.SlowFrom - 1));
  EXPECT_TRUE(pace.Slow(c.SlowFrom));
}

INSTANTIATE_TEST_SUITE_P(
    Pace, BatchPaceTest,
    testing::Values(
        // One batch sets the pace: 4000 lies in 3840-4095.
        PaceCase{"OneBatch", {4000}, 4095, 4 * 4095 + 1},
        // Stalls do not move the median: the lower middle of six.
        PaceCase{"StallsAmongThem", {4000, 90000, 4000, 4000, 500000, 4000}, 4095, 4 * 4095 + 1},
        // A card of many slow batches makes slow its pace.
        PaceCase{"MostlySlow", {4000, 20000, 20000}, 20479, 4 * 20479 + 1},
        // Below the least time nothing is slow, however fast the batches.
        PaceCase{"FastEmulatedBatches", {3, 5, 4}, 4, kSlowBatchLeastMicros + 1}),
    [](const testing::TestParamInfo<PaceCase>& info) { return info.param.Name; });

TEST(BatchPace, NothingIsSlowBeforeAPaceAndAShortBatchIsHeldToAWholeOnesTime) {
  BatchPace pace;
  EXPECT_FALSE(pace.Slow(UINT32_MAX));
  EXPECT_EQ(pace.MedianMicros(), 0u);
  // 16 sectors of a walk of 64 in 1000 us: 4000 us for a whole batch.
  pace.Add(16, 64, 1000);
  EXPECT_EQ(pace.MedianMicros(), 4095u);
}

}  // namespace
