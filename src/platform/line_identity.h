// Which line an open descriptor reaches, to tell whether two descriptors
// lead to the same place: the caller's line and the operator's console must
// never be one.
#pragma once

#include <sys/types.h>

#include <optional>

namespace horavel {

struct LineIdentity {
  // A terminal is known by its device, whatever path opened it (/dev/tty
  // included); anything else by its file.
  bool terminal = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const LineIdentity&) const = default;
};

// Nothing when `fd` is not open.
std::optional<LineIdentity> IdentityOf(int fd);
// Both open, and the same terminal, pipe, socket or file.
bool SameLine(int a, int b);

}  // namespace horavel
