/*
 * Plays back typed keys by the clock and makes chosen file operations fail while the rest reach
 * the real files. Open remembers the path behind each handle; writes and appends look it up there
 * to decide whether to fail.
 */
#include "platform/fakes.h"

namespace horavel {

namespace {
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::optional<std::string> ScriptedKeyboard::PollKey() {
  // Only the front key is looked at: with keys typed for 500 and then 100, both wait until 500.
  if (keys_.empty() || keys_.front().first > clock_.MonotonicMs()) return std::nullopt;
  std::string key = std::move(keys_.front().second);
  keys_.pop_front();
  return key;
}

int FaultyFiles::Open(const std::string& path, OpenMode mode, FileHandle& handle) {
  for (auto& [suffix, failure] : openFailures_) {
    if (!EndsWith(path, suffix) || failure.second == 0) continue;
    // A positive count runs down to 0 and the entry is then passed over; -1 is never lowered, so
    // it goes on failing.
    if (failure.second > 0) --failure.second;
    handle = kNoFile;
    return failure.first;
  }
  int failed = real_.Open(path, mode, handle);
  if (!failed) paths_[handle] = path;
  return failed;
}

int FaultyFiles::WriteFailure(FileHandle handle) const {
  auto at = paths_.find(handle);
  if (at == paths_.end()) return 0;
  for (const auto& [suffix, number] : writeFailures_)
    if (EndsWith(at->second, suffix)) return number;
  return 0;
}

int FaultyFiles::WritesTo(const std::string& suffix) const {
  int n = 0;
  for (const auto& [path, count] : writes_)
    if (EndsWith(path, suffix)) n += count;
  return n;
}

int FaultyFiles::WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (int failed = WriteFailure(handle)) return failed;
  // Counted before the real write, so one refused above does not count.
  if (auto at = paths_.find(handle); at != paths_.end()) ++writes_[at->second];
  return real_.WriteAt(handle, offset, bytes);
}

int FaultyFiles::Append(FileHandle handle, std::span<const std::uint8_t> bytes) {
  if (int failed = WriteFailure(handle)) return failed;
  return real_.Append(handle, bytes);
}

}  // namespace horavel
