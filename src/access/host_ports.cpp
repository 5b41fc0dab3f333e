#include "access/host_ports.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define VATA_HOST_PORTS 1
#endif

#ifdef VATA_HOST_PORTS
namespace {

// The processor's own port instructions. iopl(3) has opened every port
// from 0 to FFFFh to this process, so none of them can fault.
class HostPortBus : public PortBus {
 public:
  uint8_t InByte(uint16_t port) override {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
  }
  uint16_t InWord(uint16_t port) override {
    uint16_t value;
    asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
  }
  void OutByte(uint16_t port, uint8_t value) override {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
  }
  void OutWord(uint16_t port, uint16_t value) override {
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
  }
  // x86 is little-endian, so the words land low byte first.
  void InWords(uint16_t port, uint8_t* bytes, size_t count) override {
    asm volatile("cld; rep insw" : "+D"(bytes), "+c"(count) : "d"(port) : "memory");
  }
  void OutWords(uint16_t port, const uint8_t* bytes, size_t count) override {
    asm volatile("cld; rep outsw" : "+S"(bytes), "+c"(count) : "d"(port) : "memory");
  }
};

}  // namespace
#endif

std::unique_ptr<PortBus> OpenHostPorts(std::string& error) {
#ifdef VATA_HOST_PORTS
  // The tool may address any port: any IoBase, registers up to 255 and the
  // control register at IoBase + 206h, so ask for all ports at once.
  if (iopl(3) == 0) return std::make_unique<HostPortBus>();
  const int reason = errno;
  const std::string detail = std::string("(iopl: ") + std::strerror(reason) + ")";
  if (reason == EPERM) {
    error = "no permission for I/O ports " + detail + "; real ports need root";
  } else if (reason == ENOSYS) {
    error = "this kernel gives no access to I/O ports " + detail;
  } else {
    error = "cannot open the I/O ports " + detail;
  }
  return nullptr;
#else
  error = "real I/O ports exist only on Linux x86 (--ports=host)";
  return nullptr;
#endif
}
