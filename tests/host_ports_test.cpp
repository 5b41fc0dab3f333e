// The host-port bus can only be opened with the right to use I/O ports. What
// is testable without touching a real port is the refusal: a process that
// has given up root must get no bus and a message that says why.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/host_ports.h"

namespace {

constexpr uid_t kNobody = 65534;

struct ChildResult {
  bool Exited = false;
  int Code = -1;
  std::string Error;
};

// Runs OpenHostPorts in a child that first drops root (and so every
// capability), and brings back whether a bus came and the error text.
ChildResult OpenHostPortsWithoutRoot() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    std::string error;
    const bool opened = OpenHostPorts(error) != nullptr;
    if (write(fds[1], error.data(), error.size()) < 0) _exit(4);
    _exit(opened ? 1 : 0);
  }
  close(fds[1]);
  ChildResult result;
  char chunk[256];
  ssize_t got;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) result.Error.append(chunk, static_cast<size_t>(got));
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
  ASSERT_NE(child.Code, 3) << "could not drop root in the child";
  EXPECT_EQ(child.Code, 0) << "a bus was opened without permission";
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
  // Either the permission is refused, or this kernel was built without
  // port access at all; both must name the system call and its error.
  const std::string refused =
      std::string("vata: no permission for I/O ports (iopl: ") + std::strerror(EPERM) + "); real ports need root";
  const std::string missing = std::string("vata: this kernel gives no access to I/O ports (iopl: ") + std::strerror(ENOSYS) + ")";
  EXPECT_TRUE(child.Error == refused || child.Error == missing) << child.Error;
#else
  EXPECT_EQ(child.Error, "vata: real I/O ports exist only on Linux x86 (--ports=host)");
#endif
}

}  // namespace
