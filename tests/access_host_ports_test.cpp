// The host-port bus can only be opened with the right to use I/O ports. What
// is testable without touching a real port is the refusal: a process that
// has given up that right (CAP_SYS_RAWIO) must get no bus and a message that
// says why. The real ports themselves are exercised by the QEMU check.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/host_ports.h"

namespace {

// Gives up every capability for good, also across exec: the bounding set
// loses CAP_SYS_RAWIO, then the process keeps no capability at all. The
// user stays the same, so the files stay reachable.
bool DropPortPermission() {
  if (prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0 && errno != EINVAL && geteuid() == 0)
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  return syscall(SYS_capset, &header, data) == 0;
}

struct ChildResult {
  bool Exited = false;
  int Code = -1;
  std::string Error;
};

// Runs OpenHostPorts in a child that has first given up its capabilities,
// and brings back whether a bus came and the error text.
ChildResult OpenHostPortsWithoutRoot() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!DropPortPermission()) _exit(3);
    std::string error;
    const bool opened = OpenHostPorts(error) != nullptr;
    if (write(fds[1], error.data(), error.size()) < 0) _exit(4);
    _exit(opened ? 1 : 0);
  }
  close(fds[1]);
  ChildResult result;
  char chunk[256];
  ssize_t got;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0)
    result.Error.append(chunk, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  result.Exited = WIFEXITED(status);
  result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(HostPorts, RefusedWithoutRootWithAReason) {
  const ChildResult child = OpenHostPortsWithoutRoot();
  ASSERT_TRUE(child.Exited) << "the child crashed";
  ASSERT_NE(child.Code, 3) << "could not drop the capabilities in the child";
  EXPECT_EQ(child.Code, 0) << "a bus was opened without permission";
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
  // Either the permission is refused, or this kernel was built without
  // port access at all; both must name the system call and its error.
  const std::string refused = std::string("no permission for I/O ports (iopl: ") +
                              std::strerror(EPERM) + "); real ports need root";
  const std::string missing =
      std::string("this kernel gives no access to I/O ports (iopl: ") + std::strerror(ENOSYS) + ")";
  EXPECT_TRUE(child.Error == refused || child.Error == missing) << child.Error;
#else
  EXPECT_EQ(child.Error, "real I/O ports exist only on Linux x86 (--ports=host)");
#endif
}

// The program asked for the host's ports without the right to them stops at
// start-up with exit code 2 and the reason on standard error, before it
// shows anything or touches a port.
TEST(HostPorts, ProgramRefusesToStartWithoutPermission) {
  int errPipe[2];
  int outPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  ASSERT_EQ(pipe(outPipe), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errPipe[1], 2);
    dup2(outPipe[1], 1);
    close(errPipe[0]);
    close(outPipe[0]);
    if (!DropPortPermission()) _exit(99);
    setenv("XDG_DATA_HOME", "/nonexistent-vata-test", 1);
    execl(VATA_BINARY, VATA_BINARY, "--access=ports", "--ports=host", "-c",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  close(errPipe[1]);
  close(outPipe[1]);
  auto drain = [](int fd) {
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    close(fd);
    return text;
  };
  const std::string out = drain(outPipe[0]);
  const std::string err = drain(errPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not drop the capabilities in the child";
  ASSERT_NE(WEXITSTATUS(status), 98) << "could not start " << VATA_BINARY;
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("vata: ", 0), 0u) << err;
  EXPECT_NE(err.find("(iopl: "), std::string::npos) << err;
}

}  // namespace
