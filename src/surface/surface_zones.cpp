#include "surface/surface_zones.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {
double Median(std::vector<float>& values) {
  if (values.empty()) return 0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
  const double upper = values[middle];
  if (values.size() % 2 != 0) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<long>(middle));
  return (lower + upper) / 2;
}

// Closes the zone being walked: its speeds from the commands of the batch's
// size where it has any.
void CloseZone(ZoneRecord& zones) {
  if (zones.Current == UINT64_MAX) return;
  std::vector<float>& speeds = zones.Full.empty() ? zones.Short : zones.Full;
  if (!speeds.empty()) {
    ZoneSpeed zone;
    zone.Judged = !zones.Full.empty();
    zone.First = zones.Current * zones.ZoneSectors;
    zone.Sectors = std::min(zones.ZoneSectors, zones.Total - std::min(zone.First, zones.Total));
    zone.Commands = static_cast<uint32_t>(speeds.size());
    const auto [low, high] = std::minmax_element(speeds.begin(), speeds.end());
    zone.MinMBps = *low;
    zone.MaxMBps = *high;
    zone.MedianMBps = Median(speeds);
    zones.Zones.push_back(zone);
  }
  zones.Full.clear();
  zones.Short.clear();
  zones.Current = UINT64_MAX;
}
}  // namespace

double MegabytesPerSecond(uint64_t bytes, uint64_t micros) {
  return micros == 0 ? 0 : static_cast<double>(bytes) / static_cast<double>(micros);
}

void StartZones(ZoneRecord& zones, uint64_t total, uint64_t chosen, uint32_t batch) {
  zones = ZoneRecord{};
  zones.FullBatch = std::max<uint32_t>(batch, 1);
  zones.Total = total;
  zones.SizeChosen = chosen != 0;
  uint64_t size = chosen != 0 ? chosen : (total + 99) / 100;
  const uint64_t fewest = (total + kMostZones - 1) / kMostZones;
  if (size < fewest) {
    zones.SizeEnlarged = zones.SizeChosen;
    size = fewest;
  }
  zones.ZoneSectors = std::max<uint64_t>(size, 1);
}

void RecordCommandSpeed(ZoneRecord& zones, uint64_t first, uint32_t sectors, uint32_t micros) {
  if (zones.ZoneSectors == 0 || sectors == 0) return;
  // A command faster than the clock shows takes a microsecond.
  const float speed = static_cast<float>(
      MegabytesPerSecond(uint64_t{sectors} * 512, std::max<uint32_t>(micros, 1)));
  // Every zone the command covers takes its speed; the zones the walk has
  // left (a batch walked again one sector a command goes back over them)
  // keep the speeds they have.
  const uint64_t last = (first + sectors - 1) / zones.ZoneSectors;
  uint64_t zone = first / zones.ZoneSectors;
  if (zones.Current != UINT64_MAX) zone = std::max(zone, zones.Current);
  for (; zone <= last; ++zone) {
    if (zone != zones.Current) {
      CloseZone(zones);
      zones.Current = zone;
    }
    (sectors >= zones.FullBatch ? zones.Full : zones.Short).push_back(speed);
  }
}

void RecordWriteSpeed(ZoneRecord& zones, uint64_t first, uint32_t sectors, uint32_t micros) {
  // A write faster than the clock shows takes a microsecond here too, so
  // that the sustained speed is never above the burst.
  micros = std::max<uint32_t>(micros, 1);
  zones.WrittenBytes += uint64_t{sectors} * 512;
  zones.WriteMicros += micros;
  zones.BurstMBps = std::max(zones.BurstMBps, MegabytesPerSecond(uint64_t{sectors} * 512, micros));
  RecordCommandSpeed(zones, first, sectors, micros);
}

void FinishZones(ZoneRecord& zones) {
  CloseZone(zones);
  std::vector<float> medians;
  for (const ZoneSpeed& zone : zones.Zones)
    if (zone.Judged) medians.push_back(static_cast<float>(zone.MedianMBps));
  zones.CardMedianMBps = Median(medians);
  for (ZoneSpeed& zone : zones.Zones)
    zone.Slow = zone.Judged && zone.MedianMBps < zones.CardMedianMBps / kSlowZoneFactor;
}

double SustainedWriteMBps(const ZoneRecord& zones) {
  return MegabytesPerSecond(zones.WrittenBytes, zones.WriteMicros);
}

std::vector<size_t> SlowestZones(const ZoneRecord& zones, size_t count) {
  std::vector<size_t> order(zones.Zones.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Judged zones only: the others' speeds are of shorter commands.
  std::erase_if(order, [&](size_t i) { return !zones.Zones[i].Judged; });
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return zones.Zones[a].MedianMBps < zones.Zones[b].MedianMBps;
  });
  if (order.size() > count) order.resize(count);
  return order;
}

std::string SpeedText(double mbps) {
  char text[32];
  std::snprintf(text, sizeof text, mbps < 100 ? "%.1f" : "%.0f", mbps);
  return text;
}
