#include "platform/line_identity.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavel {

std::optional<LineIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  LineIdentity id;
  if (isatty(fd)) {
    // A descriptor opened through /dev/tty shows /dev/tty's own numbers in
    // fstat; the kernel tells the terminal behind it.
    unsigned int device = 0;
    id.terminal = true;
    id.device = ioctl(fd, TIOCGDEV, &device) == 0 ? static_cast<dev_t>(device) : st.st_rdev;
    return id;
  }
  id.device = st.st_dev;
  id.inode = st.st_ino;
  return id;
}

bool SameLine(int a, int b) {
  std::optional<LineIdentity> first = IdentityOf(a);
  return first && first == IdentityOf(b);
}

}  // namespace horavel
