// Bytes taken out of the patron file, kept beside it before they go: a
// side file of its own for each removal, never written through anything
// that is already at its name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"

namespace horavel {

struct SideFile {
  std::string name;  // the file written; on a failure the one tried, or empty when every name was taken
  int failure = 0;   // 0 when the bytes are kept, flushed
  bool Kept() const { return failure == 0; }
};

// Writes `bytes` to the first of base.1, base.2, ... that does not exist yet.
// Each is made new by its opening: a name held by a file, a directory or a
// link (even one to nowhere) is passed over, so no earlier side file, and
// nothing a link points at, is ever written. A side file that could not be
// written whole is removed again.
SideFile KeepInSideFile(Files& files, const std::string& base, std::span<const std::uint8_t> bytes);

}  // namespace horavel
