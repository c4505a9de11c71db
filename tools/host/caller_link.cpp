#include "caller_link.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace horavel::host {

std::string CallerLink::Open(const std::string& link) {
  if (std::string error = OpenPty(pty_); !error.empty()) return error;
  // A pty master shows no sign while its slave has never been opened (it
  // polls POLLHUP only once a slave has come and gone), so the opening is
  // seen where it happens, on the slave's device node; the watch is set
  // before the link exists, so no caller can come too early for it.
  opened_ = Fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!opened_.Valid() || inotify_add_watch(opened_.Get(), pty_.slave.c_str(), IN_OPEN) < 0)
    return "cannot watch " + pty_.slave + ": " + ErrnoText();
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return link + " exists and is no link: the host replaces only links";
    unlink(link.c_str());
  }
  if (symlink(pty_.slave.c_str(), link.c_str()) != 0) return "cannot link " + link + ": " + ErrnoText();
  link_ = link;
  return {};
}

bool CallerLink::WaitForCaller(int signalFd, std::string& error) {
  for (;;) {
    pollfd fds[2] = {{opened_.Get(), POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      error = "cannot wait for the caller: " + ErrnoText();
      return false;
    }
    if (fds[1].revents & POLLIN) return false;
    if (fds[0].revents & POLLIN) {
      opened_.Close();
      return true;
    }
  }
}

void CallerLink::RemoveLink() {
  if (link_.empty()) return;
  char target[4096];
  ssize_t n = readlink(link_.c_str(), target, sizeof target);
  if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == pty_.slave) unlink(link_.c_str());
  link_.clear();
}

}  // namespace horavel::host
