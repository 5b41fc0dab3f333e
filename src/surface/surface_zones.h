// The surface test's speed by zone: every command's time goes into the
// zone of its first sector (zones of 1 % of the card, or a size the user
// chose), and each zone keeps the lowest, median and highest speed of its
// commands in MB/s (10^6 bytes a second). A zone whose median is below the
// card's median divided by kSlowZoneFactor is slow; the card's median is
// the median of the zones' medians. The write mode times its writes, and
// keeps their burst (the fastest write) and sustained speed (all bytes
// written over the time of all writes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A zone is slow when its median speed is below the card's median / this
// (the card's median: the median of the judged zones' medians).
constexpr double kSlowZoneFactor = 2.0;
// The most zones a test keeps: a smaller zone size asked for is made larger.
constexpr uint64_t kMostZones = 100000;
// The zones named in the closing lines and the report's slowest_zones.
constexpr size_t kSlowestZonesNamed = 3;

struct ZoneSpeed {
  uint64_t First = 0, Sectors = 0;  // the zone's LBAs
  uint32_t Commands = 0;            // the commands whose speeds it holds
  double MinMBps = 0, MedianMBps = 0, MaxMBps = 0;
  // Timed by commands of the walk's batch size: judged against the card's
  // median. A zone timed only by shorter commands (the first sectors walked
  // one a command, a batch walked again, the card's end) is shown but not
  // judged, since a short command's own cost makes it look slower.
  bool Judged = false;
  bool Slow = false;
};

struct ZoneRecord {
  uint64_t ZoneSectors = 0;      // 0: no zones (nothing tested)
  uint64_t Total = 0;            // the card's sectors: the last zone may be short
  bool SizeChosen = false;       // the user's size, not 1 % of the card
  bool SizeEnlarged = false;     // the size asked for gave more than kMostZones
  std::vector<ZoneSpeed> Zones;  // the zones the walk timed, in address order
  double CardMedianMBps = 0;
  // The write mode's writes.
  uint64_t WrittenBytes = 0, WriteMicros = 0;
  double BurstMBps = 0;
  // The zone being walked: its index and the speeds of its commands, those
  // of the batch's size and the shorter ones (which count only in a zone
  // without the others).
  uint64_t Current = UINT64_MAX;
  uint32_t FullBatch = 1;
  std::vector<float> Full, Short;
};

// Before the walk: the zones of a card of total sectors (chosen: the
// user's size in sectors, 0 for 1 % of the card), the walk's batch.
void StartZones(ZoneRecord& zones, uint64_t total, uint64_t chosen, uint32_t batch);
// A command that passed: count sectors from LBA first in micros.
void RecordCommandSpeed(ZoneRecord& zones, uint64_t first, uint32_t sectors, uint32_t micros);
// A write of the write mode that passed (also a command's speed).
void RecordWriteSpeed(ZoneRecord& zones, uint64_t first, uint32_t sectors, uint32_t micros);
// After the walk: the last zone closed, the card's median and the slow
// zones found (again, the same, when called twice).
void FinishZones(ZoneRecord& zones);

// MB/s of bytes moved in micros microseconds (0 for no time).
double MegabytesPerSecond(uint64_t bytes, uint64_t micros);
// The write mode's sustained speed, or 0 without writes.
double SustainedWriteMBps(const ZoneRecord& zones);
// The indexes of the slowest judged zones by median, slowest first, at
// most count.
std::vector<size_t> SlowestZones(const ZoneRecord& zones, size_t count);
// "12.3" and the like: one decimal below 100, none above.
std::string SpeedText(double mbps);
