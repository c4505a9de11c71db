/*
 * Loads a file with one read sized by its reported length, sending every failure but one chosen
 * open failure to the error trap.
 */
#include "data/text_files.h"

#include <span>

namespace horavel {

int ReadWholeFile(Files& files, ErrorTrap& trap, const std::string& path, std::string& text,
                  int untrappedOpenFailure) {
  OpenFile file;
  text.clear();
  int failed = file.Open(files, path, OpenMode::kRead);
  // The default of 0 never matches, since 0 means the open succeeded.
  if (failed != 0 && failed == untrappedOpenFailure) return failed;
  if (trap.Trapped(failed)) return -1;
  std::uint64_t length = 0;
  if (trap.Trapped(file.Length(length))) return -1;
  text.resize(length);
  std::size_t got = 0;
  if (trap.Trapped(file.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), got))) {
    text.clear();
    return -1;
  }
  text.resize(got);
  return trap.Trapped(file.Close()) ? -1 : 0;
}

}  // namespace horavel
