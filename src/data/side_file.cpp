#include "data/side_file.h"

#include "platform/failure_numbers.h"

namespace horavel {

namespace {

// Side files past this many mean something keeps going wrong; better to
// stop than to fill the directory.
constexpr int kMostSideFiles = 999;

}  // namespace

SideFile KeepInSideFile(Files& files, const std::string& base, std::span<const std::uint8_t> bytes) {
  SideFile side;
  for (int n = 1; n <= kMostSideFiles; ++n) {
    side.name = base + "." + std::to_string(n);
    OpenFile file;
    side.failure = file.Open(files, side.name, OpenMode::kCreateNew);
    if (side.failure == failure::kFileAlreadyExists) continue;
    if (side.failure) return side;
    side.failure = file.WriteAt(0, bytes);
    if (!side.failure) side.failure = file.Sync();
    if (!side.failure) side.failure = file.Close();
    if (side.failure) {
      file.Close();
      // Ours since the opening made it: no half copy stays to be taken for one.
      files.Remove(side.name);
    }
    return side;
  }
  side.name.clear();
  side.failure = failure::kFileAlreadyExists;
  return side;
}

}  // namespace horavel
