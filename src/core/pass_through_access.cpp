#include "core/pass_through_access.h"

#include <cstdio>
#include <memory>

#include "access/pass_through_port_bus.h"
#include "access/pass_through_setup.h"
#include "access/sg_io_endpoint.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/tool_state.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
struct OpenedDevice {
  PassThroughEndpoint* Endpoint = nullptr;  // owned by the bus
  std::string Name;                         // path and model, for the screens
  bool SenseChanged = false;
  bool PreviousDescriptorSense = false;
};

std::unique_ptr<PassThroughPortBus> bus;
bool noticesToStandardError = false;
std::vector<OpenedDevice> opened;

std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= (uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  }
  return text;
}
}  // namespace

bool ConnectPassThrough(const std::vector<std::string>& devices, std::string& error) {
  std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints;
  for (const std::string& path : devices) {
    endpoints.push_back(OpenSgIoDevice(path, error));
    if (endpoints.back() == nullptr) return false;
  }
  return ConnectPassThroughEndpoints(std::move(endpoints), devices, error);
}

bool ConnectPassThroughEndpoints(std::vector<std::unique_ptr<PassThroughEndpoint>> endpoints,
                                 const std::vector<std::string>& paths, std::string& error) {
  opened.clear();
  endpoints.resize(2);
  for (size_t i = 0; i < paths.size() && i < 2; ++i) {
    std::string model, why;
    if (!ProbeAtaDrive(*endpoints[i], model, why)) {
      error = paths[i] + " " + why;
      return false;
    }
    OpenedDevice device;
    device.Endpoint = endpoints[i].get();
    device.Name = paths[i] + " (" + (model.empty() ? "no model" : model) + ")";
    // Descriptor sense returns every register of a failed command; the
    // device's own setting comes back at the end.
    bool previous = false;
    if (ReadDescriptorSense(*endpoints[i], previous) && !previous &&
        WriteDescriptorSense(*endpoints[i], true)) {
      device.SenseChanged = true;
      device.PreviousDescriptorSense = previous;
    }
    opened.push_back(device);
  }
  bus = std::make_unique<PassThroughPortBus>(std::move(endpoints[0]), std::move(endpoints[1]));
  bus->SetNotice([](const std::string& line) {
    if (noticesToStandardError) {
      ConsoleFlush();
      WriteErrorLine(line);
    } else {
      ConsoleWriteLine(line);
    }
  });
  bus->SetTimeoutSource([] { return int64_t{Tool.TimeoutCount}; });
  SetPortBus(bus.get());
  SetSocketServicesDriver(nullptr);
  return true;
}

void PassThroughNoticesToStandardError() { noticesToStandardError = true; }

void DisconnectPassThrough() {
  if (CurrentPortBus() == bus.get()) SetPortBus(nullptr);
  opened.clear();
  bus.reset();
}

bool PassThroughConnected() { return bus != nullptr; }

void ApplyPassThroughSettings() {
  if (bus == nullptr) return;
  Tool.AccessMode = 0;
  Tool.IoBase = PassThroughPortBus::kBase;
  for (size_t i = 0; i < opened.size() && i < 2; ++i) Tool.PassThroughDevice[i] = opened[i].Name;
}

void FinishPassThrough() {
  for (OpenedDevice& device : opened) {
    if (device.SenseChanged) WriteDescriptorSense(*device.Endpoint, device.PreviousDescriptorSense);
    device.SenseChanged = false;
  }
}

int ListPassThroughDevices() {
  const std::vector<ListedDisk> disks = ListDisks();
  std::printf("%-14s %10s  %-24s %-9s %s\n", "DEVICE", "SIZE", "MODEL", "TRANSPORT", "PASSES ATA");
  for (const ListedDisk& disk : disks) {
    std::printf("%-14s %10s  %-24s %-9s %s\n", disk.Path.c_str(), SizeText(disk.Bytes).c_str(),
                disk.Model.empty() ? "-" : disk.Model.c_str(), disk.Transport.c_str(),
                disk.PassesAta.c_str());
  }
  if (disks.empty()) std::printf("(the kernel shows no disks)\n");
  return std::fflush(stdout) == 0 ? 0 : 2;
}
