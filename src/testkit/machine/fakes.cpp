/*
 * Feeds scripted keys and actions to a waiting program, and puts real files behind a layer that
 * can fail, crash or interrupt chosen operations. Most file operations first ask Injected, which
 * may throw, run an action or return a failure number; on 0 they go on to the real files. Failure
 * rules go by path, so paths_ remembers the name behind each opened or locked handle. To imitate
 * lost caches, KeepFlushed saves a file's bytes before its first unflushed change, Sync discards
 * that copy, and DropUnsynced writes the remaining ones back.
 */
#include "testkit/machine/fakes.h"

#include <algorithm>
#include <utility>

namespace horavel {

namespace {
bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a suffix longer than
  // the text. An empty suffix matches every path.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::optional<std::string> ScriptedKeyboard::PollKey() {
  while (!steps_.empty() && steps_.front().atMs <= clock_.MonotonicMs()) {
    Step step = std::move(steps_.front());
    // The step leaves the queue before its action runs, so an action may script further steps, and
    // those already due are handled by this same loop.
    steps_.pop_front();
    if (!step.action) return step.key;
    step.action();
  }
  return std::nullopt;
}

int FaultyFiles::Injected(FileOp op, const std::string& path) {
  // Closing changes nothing on disk, and it runs in destructors, which must
  // not throw: a crash is only ever simulated at the other operations.
  if (op != FileOp::kClose) {
    ++operations_;
    // CrashAt(1) brings the counter from 1 to 0 on the next operation. At 0 the first test stops
    // the countdown, so operations after the crash work again.
    if (crashIn_ > 0 && --crashIn_ == 0) {
      if (dropUnsynced_) DropUnsynced();
      if (crashBy_) crashBy_();
      // Reached also when crashBy_ returns, so the operation does not happen in either case.
      throw SimulatedCrash{};
    }
    if (actIn_ > 0 && --actIn_ == 0 && actAt_) actAt_();
  }
  for (Failure& f : failures_) {
    if (f.op != op || !EndsWith(path, f.suffix) || f.times == 0) continue;
    // A rule with skip 1 and times 2 lets the first matching call pass, fails the second and
    // third, and is then spent. While it skips, later rules may still fail the same call.
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    ++injections_;
    return f.number;
  }
  return 0;
}

void FaultyFiles::KeepFlushed(const std::string& path) {
  // Only the first change since the last flush is recorded; a later one would save bytes that were
  // themselves unflushed.
  if (!dropUnsynced_ || path.empty() || flushed_.count(path)) return;
  std::string bytes;
  FileHandle h = kNoFile;
  // Goes to the real files directly, so the copy is not counted and cannot set off a failure. A
  // file that cannot be opened is kept as empty.
  if (real_.Open(path, OpenMode::kRead, h) == 0) {
    std::uint64_t length = 0;
    if (real_.Length(h, length) == 0) {
      bytes.resize(length);
      std::size_t got = 0;
      real_.ReadAt(h, 0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()), got);
      bytes.resize(got);
    }
    real_.Close(h);
  }
  flushed_[path] = bytes;
}

void FaultyFiles::DropUnsynced() {
  for (const auto& [path, bytes] : flushed_) {
    FileHandle h = kNoFile;
    if (real_.Open(path, OpenMode::kReadWrite, h) != 0) continue;
    // Emptied first, so that a file that grew from 3 to 6 bytes does not keep its last 3.
    real_.Truncate(h, 0);
    if (!bytes.empty())
      real_.WriteAt(h, 0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    real_.Close(h);
  }
  flushed_.clear();
}

std::string FaultyFiles::PathOf(FileHandle handle) const {
  auto at = paths_.find(handle);
  return at == paths_.end() ? std::string{} : at->second;
}

int FaultyFiles::WritesTo(const std::string& suffix) const {
  int n = 0;
  for (const auto& [path, count] : writes_)
    if (EndsWith(path, suffix)) n += count;
  return n;
}

int FaultyFiles::OpensOf(const std::string& suffix) const {
  int n = 0;
  for (const auto& [path, count] : opens_)
    if (EndsWith(path, suffix)) n += count;
  return n;
}

int FaultyFiles::Open(const std::string& path, OpenMode mode, FileHandle& handle) {
  handle = kNoFile;
  const int injected = Injected(FileOp::kOpen, path);
  // Counted after Injected, so an opening that fails by injection counts but one that crashes does
  // not.
  ++opens_[path];
  if (injected) return injected;
  int failed = real_.Open(path, mode, handle);
  if (!failed) paths_[handle] = path;
  return failed;
}

int FaultyFiles::ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  const std::string path = PathOf(handle);
  if (int failed = Injected(FileOp::kRead, path)) return failed;
  if (readLimit_.second > 0 && EndsWith(path, readLimit_.first))
    buffer = buffer.first(std::min(buffer.size(), readLimit_.second));
  int failed = real_.ReadAt(handle, offset, buffer, got);
  // The exchange clears the slot before the call, so an action that reads the same file does not
  // start itself again.
  if (afterRead_.second && EndsWith(path, afterRead_.first)) std::exchange(afterRead_.second, nullptr)();
  return failed;
}

int FaultyFiles::WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::string path = PathOf(handle);
  if (int failed = Injected(FileOp::kWrite, path)) return failed;
  if (!path.empty()) ++writes_[path];
  // Must come before the real write, while the file still holds its old bytes.
  KeepFlushed(path);
  return real_.WriteAt(handle, offset, bytes);
}

int FaultyFiles::Append(FileHandle handle, std::span<const std::uint8_t> bytes) {
  std::string path = PathOf(handle);
  if (int failed = Injected(FileOp::kAppend, path)) return failed;
  KeepFlushed(path);
  return real_.Append(handle, bytes);
}

int FaultyFiles::Length(FileHandle handle, std::uint64_t& length) {
  length = 0;
  if (int failed = Injected(FileOp::kLength, PathOf(handle))) return failed;
  return real_.Length(handle, length);
}

int FaultyFiles::Truncate(FileHandle handle, std::uint64_t length) {
  std::string path = PathOf(handle);
  if (int failed = Injected(FileOp::kTruncate, path)) return failed;
  KeepFlushed(path);
  return real_.Truncate(handle, length);
}

int FaultyFiles::Sync(FileHandle handle) {
  std::string path = PathOf(handle);
  if (int failed = Injected(FileOp::kSync, path)) return failed;
  int failed = real_.Sync(handle);
  if (!failed) flushed_.erase(path);
  return failed;
}

int FaultyFiles::Close(FileHandle handle) {
  std::string path = PathOf(handle);
  paths_.erase(handle);
  // The real close happens even when a failure is then reported, so an injected one leaks no
  // handle.
  int closed = real_.Close(handle);
  if (int failed = Injected(FileOp::kClose, path)) return failed;
  return closed;
}

int FaultyFiles::Remove(const std::string& path) {
  if (int failed = Injected(FileOp::kRemove, path)) return failed;
  int failed = real_.Remove(path);
  // Without this, a crash could write the removed file's old bytes into a new file of that name.
  if (!failed) flushed_.erase(path);
  return failed;
}

int FaultyFiles::Rename(const std::string& from, const std::string& to) {
  if (int failed = Injected(FileOp::kRename, from)) return failed;
  int failed = real_.Rename(from, to);
  if (!failed) {
    // The name now stands for the moved file, with what it had unflushed.
    auto kept = flushed_.find(from);
    if (kept != flushed_.end()) {
      flushed_[to] = kept->second;
      flushed_.erase(kept);
    } else {
      // The saved bytes belonged to the file just replaced.
      flushed_.erase(to);
    }
  }
  return failed;
}

int FaultyFiles::FollowLinks(const std::string& path, std::string& target) {
  target = path;
  if (int failed = Injected(FileOp::kFollowLinks, path)) return failed;
  return real_.FollowLinks(path, target);
}

int FaultyFiles::Lock(const std::string& lockPath, FileHandle& handle, int timeoutMs) {
  handle = kNoFile;
  if (int failed = Injected(FileOp::kLock, lockPath)) return failed;
  int failed = real_.Lock(lockPath, handle, timeoutMs);
  if (!failed) paths_[handle] = lockPath;
  return failed;
}

int FaultyFiles::TryLockByte(const std::string& lockPath, std::uint64_t offset, FileHandle& handle) {
  handle = kNoFile;
  if (int failed = Injected(FileOp::kLock, lockPath)) return failed;
  int failed = real_.TryLockByte(lockPath, offset, handle);
  // Success may come without a handle, and then there is no path to remember.
  if (!failed && handle != kNoFile) paths_[handle] = lockPath;
  return failed;
}

int FaultyFiles::Unlock(FileHandle handle) {
  paths_.erase(handle);
  return real_.Unlock(handle);
}

}  // namespace horavel
