#include "emu/emulation.h"

#include "emu/emulated_port_bus.h"
#include "emu/socket_services_substitute.h"

namespace {

class Hardware : public Emulation {
 public:
  explicit Hardware(const EmulationConfig& config)
      : driver_(config.SocketServicesInstalled, config.Adapters, config.SocketsPerAdapter) {}

  PortBus& Bus() override { return bus_; }
  SocketServicesDriver& Driver() override { return driver_; }
  void Flush() override {}

 private:
  EmulatedPortBus bus_;
  SocketServicesSubstitute driver_;
};

}  // namespace

std::unique_ptr<Emulation> CreateEmulation(const EmulationConfig& config, std::string& error) {
  if (config.Adapters < 0 || config.SocketsPerAdapter < 0) {
    error = "adapter and socket counts must not be negative";
    return nullptr;
  }
  return std::make_unique<Hardware>(config);
}
