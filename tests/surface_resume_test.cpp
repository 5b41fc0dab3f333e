// A stopped surface test's report read back for --resume: what the report
// writer writes comes back as it was kept, and what cannot be gone on from
// is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "surface/surface_report.h"
#include "surface/surface_resume.h"

namespace {

// IDENTIFY's serial at words 10-19, two characters a word, the first in the
// high byte.
void PutSerial(uint8_t* identify, const std::string& serial) {
  // Shorter serials are padded with blanks, as the field has a fixed 20 characters. Byte 20 is the
  // low half of word 10, so it takes the second character and byte 21 the first.
  std::string text = serial;
  text.resize(20, ' ');
  for (int i = 0; i < 20; i += 2) {
    identify[20 + i] = static_cast<uint8_t>(text[i + 1]);
    identify[21 + i] = static_cast<uint8_t>(text[i]);
  }
}

// A read test of sectors 100 to 2000 on a 40/2/32 card, stopped by a signal
// at sector 500, with a failing sector of each kind of outcome.
SurfaceRecord StoppedRecord() {
  // The numbers have to fit together, as the reader checks them against each other: 100 + 400
  // tested makes 500 the next sector, the classes add up to 397 + 1 + 2 = 400, and the last
  // failure, 499, lies just before the stop.
  SurfaceRecord r;
  r.Identified = true;
  PutSerial(r.Identify, "CARD \"7\"\\\x01");
  r.Cylinders = 40;
  r.Heads = 2;
  r.Sectors = 32;
  r.TotalSectors = 2560;
  r.Map = ChooseMapLayout(40, 2, 32, 2560);
  r.Mode = SurfaceMode::Read;
  r.End = SurfaceEnd::Interrupted;
  r.Signal = 2;
  r.FirstSector = 100;
  r.LastSector = 2000;
  r.Tested = 400;
  r.Defective = 3;
  r.Repaired = 1;
  r.WalkMicros = 987654321;
  r.Histogram[0] = 397;
  r.Histogram[5] = 1;
  r.Histogram[8] = 2;
  r.Slowest = {{300, 600000}, {301, 510000}, {150, 30000}};
  r.Failing = {{150, 0x40, 30000, RepairOutcome::RewriteOk},
               {300, 0xFFFF, 600000, RepairOutcome::RewriteFailed},
               {499, 0x10, 12, RepairOutcome::NotDone}};
  return r;
}

TEST(SurfaceResumeTest, TheReportComesBackAsItWasKept) {
  const SurfaceRecord r = StoppedRecord();
  SurfaceResumePoint point;
  std::string error;
  ASSERT_TRUE(ParseSurfaceResumePoint(SurfaceReportJson(r), point, error)) << error;
  EXPECT_EQ(point.Serial, "CARD \"7\"\\\x01");
  EXPECT_EQ(point.Sectors, 2560u);
  EXPECT_EQ(point.Mode, SurfaceMode::Read);
  EXPECT_EQ(point.FirstSector, 100u);
  EXPECT_EQ(point.LastSector, 2000u);
  // The record holds no such field; it follows from the first sector and the number tested.
  EXPECT_EQ(point.NextSector, 500u);
  EXPECT_EQ(point.Defective, 3u);
  EXPECT_EQ(point.Repaired, 1u);
  EXPECT_EQ(point.WalkMicros, 987654321u);
  for (int c = 0; c < kTimeClasses; ++c) EXPECT_EQ(point.Histogram[c], r.Histogram[c]) << c;
  ASSERT_EQ(point.Slowest.size(), r.Slowest.size());
  for (size_t i = 0; i < r.Slowest.size(); ++i) {
    EXPECT_EQ(point.Slowest[i].Lba, r.Slowest[i].Lba);
    EXPECT_EQ(point.Slowest[i].Micros, r.Slowest[i].Micros);
  }
  ASSERT_EQ(point.Failing.size(), r.Failing.size());
  for (size_t i = 0; i < r.Failing.size(); ++i) {
    EXPECT_EQ(point.Failing[i].Lba, r.Failing[i].Lba) << i;
    EXPECT_EQ(point.Failing[i].Result, r.Failing[i].Result) << i;
    EXPECT_EQ(point.Failing[i].Micros, r.Failing[i].Micros) << i;
    EXPECT_EQ(point.Failing[i].Repair, r.Failing[i].Repair) << i;
  }
}

// What cannot be gone on from: each case changes the stopped test's report.
TEST(SurfaceResumeTest, WhatCannotBeGoneOnFromIsRefusedWithItsReason) {
  const std::string good = SurfaceReportJson(StoppedRecord());
  // Text that is not found would leave the report valid and the case meaningless, so that is
  // reported as well. EXPECT is used because ASSERT cannot return from a function that gives a
  // value.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  SurfaceRecord complete = StoppedRecord();
  // The last sector is included, so 100 to 2000 are 1901 sectors.
  complete.Tested = 1901;
  complete.End = SurfaceEnd::Finished;
  SurfaceRecord notStarted = StoppedRecord();
  // The counts stay as they were, so the end alone must lead to the refusal.
  notStarted.End = SurfaceEnd::NotStarted;
  const std::string broken = "is not a whole surface test's report";
  // Among the cases are nesting deep enough to exhaust a parser that recurses without a limit, and
  // a next sector of 99, before the first one. 5e2 equals 500 but is not written as a plain whole
  // number. 2560 is one past the card's last sector, 2559, and a failure at 500 would lie in a
  // sector not yet tested.
  const std::pair<std::string, std::string> cases[] = {
      {"", broken},
      {"{}", broken},
      {good.substr(0, good.size() / 2), broken},
      {good + "x", broken},
      {std::string(100000, '[') + std::string(100000, ']'), broken},
      {replaced("\"vata surface test report\"", "\"another report\""), broken},
      {replaced("\"mode\": \"read\"", "\"mode\": \"scan\""), broken},
      {replaced("\"next_sector\": 500", "\"next_sector\": 99"), broken},
      {replaced("\"next_sector\": 500", "\"next_sector\": 5e2"), broken},
      {replaced("\"last_sector\": 2000", "\"last_sector\": 2560"), broken},
      {replaced("\"lba\": 499", "\"lba\": 500"), broken},
      {replaced("\"repair\": \"rewrite ok\"", "\"repair\": \"mended\""), broken},
      {SurfaceReportJson(complete), "holds a complete test: sectors 100 to 2000 were all tested"},
      {SurfaceReportJson(notStarted),
       "holds a test that never began: there is no place to go on from"},
  };
  for (const auto& [text, reason] : cases) {
    SurfaceResumePoint point;
    std::string error;
    // Only the start of the text is shown on a failure, since the nested case alone is 200000
    // characters long.
    EXPECT_FALSE(ParseSurfaceResumePoint(text, point, error)) << text.substr(0, 200);
    EXPECT_EQ(error, reason) << text.substr(0, 200);
  }
}

}  // namespace
