// The range set behind the fault plan: inserts merge what overlaps or
// touches, a single erase splits a range, and lookups see every edge.
#include "emu/sector_ranges.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// One scenario: the ranges go in first, in the order given, then the single sectors come out.
struct RangeCase {
  const char* Name;
  Ranges Inserted;
  std::vector<uint32_t> Erased;
  Ranges Expected;
};

class SectorRangesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SectorRangesTest, KeepsDisjointRanges) {
  SectorRanges set;
  for (auto [first, last] : GetParam().Inserted) set.InsertRange(first, last);
  for (uint32_t lba : GetParam().Erased) set.erase(lba);
  EXPECT_EQ(set.Ranges(), GetParam().Expected);
  // Every sector answers as the expected ranges say, at and beside each edge;
  // the first sector from any of them on is the edge of its range or the
  // next one.
  const Ranges& expected = GetParam().Expected;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto [first, last] = expected[i];
    const uint64_t after = i + 1 < expected.size() ? expected[i + 1].first : UINT64_MAX;
    EXPECT_EQ(set.FirstFrom(first), first);
    EXPECT_EQ(set.FirstFrom(last), last);
    EXPECT_EQ(set.FirstFrom(last + 1), after) << last + 1;
    if (first > 0) {
      EXPECT_EQ(set.FirstFrom(first - 1), first) << first - 1;
    }
    EXPECT_EQ(set.count(first), 1u);
    EXPECT_EQ(set.count(last), 1u);
    if (first > 0) {
      EXPECT_EQ(set.count(first - 1), 0u) << first - 1;
    }
    if (last < std::numeric_limits<uint32_t>::max()) {
      EXPECT_EQ(set.count(last + 1), 0u) << last + 1;
    }
  }
  if (expected.empty()) {
    EXPECT_EQ(set.FirstFrom(0), UINT64_MAX);
  }
}

// The highest sector number that fits in 32 bits. The end after it would wrap to 0 in 32-bit
// arithmetic.
constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();

// The order of inserts varies on purpose. In BridgingTwo, 13 touches both 10-12 and 14-16 and
// joins them into 10-16; in Spanning one insert swallows three ranges. The cases with kTop and 0
// put merging and erasing at both ends of the number space.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectorRangesTest,
    ::testing::Values(RangeCase{"Separate", {{10, 20}, {30, 40}}, {}, {{10, 20}, {30, 40}}},
                      RangeCase{"Touching", {{10, 20}, {21, 30}}, {}, {{10, 30}}},
                      RangeCase{"TouchingBefore", {{21, 30}, {10, 20}}, {}, {{10, 30}}},
                      RangeCase{"Overlapping", {{10, 20}, {15, 25}}, {}, {{10, 25}}},
                      RangeCase{"Inside", {{10, 20}, {12, 13}}, {}, {{10, 20}}},
                      RangeCase{"Spanning", {{10, 12}, {20, 22}, {30, 32}, {5, 40}}, {}, {{5, 40}}},
                      RangeCase{"BridgingTwo", {{10, 12}, {14, 16}, {13, 13}}, {}, {{10, 16}}},
                      RangeCase{"EraseMiddle", {{10, 20}}, {15}, {{10, 14}, {16, 20}}},
                      RangeCase{"EraseEdges", {{10, 20}}, {10, 20}, {{11, 19}}},
                      RangeCase{"EraseSingle", {{10, 10}}, {10}, {}},
                      RangeCase{"EraseOutside", {{10, 20}}, {9, 21, 0}, {{10, 20}}},
                      RangeCase{"WholeNumberSpace", {{0, kTop}}, {0, kTop}, {{1, kTop - 1}}},
                      RangeCase{
                          "TopEdge", {{kTop, kTop}, {kTop - 1, kTop - 1}}, {}, {{kTop - 1, kTop}}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.Name); });

}  // namespace
