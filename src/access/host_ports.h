// The host's real I/O ports, for a real IDE channel. Needs permission for all
// ports (iopl), which only root has.
#pragma once

#include <memory>
#include <string>

#include "access/port_bus.h"

// Acquires the permission and returns the bus; on failure returns nullptr and
// says why in error.
std::unique_ptr<PortBus> OpenHostPorts(std::string& error);
