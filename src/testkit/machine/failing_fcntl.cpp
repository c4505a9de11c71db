// A shared library for LD_PRELOAD that makes fcntl fail where a valid
// descriptor never lets it: F_GETFL or F_SETFL (HORAVEL_FAIL_FCNTL=getfl or
// setfl) fails with EIO on a descriptor of a file whose name is
// HORAVEL_FAIL_FCNTL_FILE (its last path part, as /proc/self/fd shows it).
// Every other call goes to the next fcntl, the C library's or a sanitizer's.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Fcntl = int (*)(int, int, ...);

bool NamesTheFile(int fd) {
  const char* file = std::getenv("HORAVEL_FAIL_FCNTL_FILE");
  if (!file || !*file) return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return std::strcmp(slash ? slash + 1 : target, file) == 0;
}

bool Fails(int fd, int cmd) {
  const char* which = std::getenv("HORAVEL_FAIL_FCNTL");
  if (!which) return false;
  const bool wanted = (cmd == F_GETFL && std::strcmp(which, "getfl") == 0) ||
                      (cmd == F_SETFL && std::strcmp(which, "setfl") == 0);
  return wanted && NamesTheFile(fd);
}

}  // namespace

// Every fcntl command takes an int, a pointer or nothing after `cmd`; read
// as a pointer-sized word it passes on unchanged, as the C library itself
// does.
extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (Fails(fd, cmd)) {
    errno = EIO;
    return -1;
  }
  static const auto next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, cmd, arg);
}
