// The patron file horavel.usr and its count file horavel.hdr.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace horavel {

struct PatronFile {
  FileHandle file = kNoFile;
};

}  // namespace horavel
