// Stand-ins for the operator's keyboard, the shell and failing files, for
// tests that drive a whole visit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/shell.h"

namespace horavel {

// The operator's keyboard: keys, and actions for tests that need something
// to happen at a known point of a visit (change the bank's files as another
// node would, wait for another process). Each is due once the clock reaches
// its moment, and they come in the order they were scripted. A fake clock
// moves only while the program waits for a key, so an action due later than
// the keys before it runs while the program waits at the prompt after them.
class ScriptedKeyboard final : public Keyboard {
 public:
  explicit ScriptedKeyboard(Clock& clock) : clock_(clock) {}
  // One key: a character, or an ExtendedKey.
  void Type(std::string key, std::int64_t atMs = 0) { steps_.push_back({atMs, std::move(key), nullptr}); }
  // Every character of `text` as its own key.
  void TypeText(const std::string& text, std::int64_t atMs = 0) {
    for (char c : text) Type(std::string(1, c), atMs);
  }
  void Do(std::function<void()> action, std::int64_t atMs) { steps_.push_back({atMs, {}, std::move(action)}); }
  // Runs the actions that are due on the way to the next key.
  std::optional<std::string> PollKey() override;
  // When the next key or action is due, if one is scripted.
  std::optional<std::int64_t> NextStepAtMs() const {
    if (steps_.empty()) return std::nullopt;
    return steps_.front().atMs;
  }

 private:
  struct Step {
    std::int64_t atMs;
    std::string key;
    std::function<void()> action;  // set for an action, which has no key
  };
  Clock& clock_;
  std::deque<Step> steps_;
};

class FakeShell final : public Shell {
 public:
  void RunInteractive() override {
    ++runs;
    if (whileRunning) whileRunning();
  }
  int runs = 0;
  std::function<void()> whileRunning;  // what happens while the operator is away
};

// Thrown by FaultyFiles in place of the operation at which the process is to
// die, as though it were killed there. Not a std::exception, so no handler of
// the program takes it for a fault of its own.
struct SimulatedCrash {};

// Passes everything to real files, except the operations told to fail.
class FaultyFiles final : public Files {
 public:
  explicit FaultyFiles(Files& real) : real_(real) {}
  // Operation `op` on a path ending in `suffix` fails with `number`, after
  // `skip` calls of it have worked, `times` times in all (-1: every time).
  void Fail(FileOp op, const std::string& suffix, int number, int times = -1, int skip = 0) {
    failures_.push_back({op, suffix, number, times, skip});
  }
  void FailOpen(const std::string& suffix, int number, int times = -1) { Fail(FileOp::kOpen, suffix, number, times); }
  void FailWrites(const std::string& suffix, int number) {
    Fail(FileOp::kWrite, suffix, number);
    Fail(FileOp::kAppend, suffix, number);
  }
  void ClearFailures() { failures_.clear(); }
  // The `n`th operation from now (1 the next) throws SimulatedCrash instead
  // of happening; 0 switches it off. Operations() counts them.
  void CrashAt(int n) { crashIn_ = n; }
  // What the crash of CrashAt does in place of throwing SimulatedCrash: a
  // node in a process of its own kills itself there (SIGKILL), with nothing
  // unwound.
  void CrashBy(std::function<void()> kill) { crashBy_ = std::move(kill); }
  // The `n`th operation from now (1 the next) runs `action` first and then
  // happens as usual: something from outside that comes at that moment (a
  // signal, a hang-up) and leaves the visit to notice it. 0 switches it off.
  void ActAt(int n, std::function<void()> action) {
    actIn_ = n;
    actAt_ = std::move(action);
  }
  int Operations() const { return operations_; }
  // Reads of files whose path ends in `suffix` get at most `bytes` bytes
  // each, as a read cut short may (0: no limit).
  void LimitReads(const std::string& suffix, std::size_t bytes) { readLimit_ = {suffix, bytes}; }
  // Right after the next read of a file whose path ends in `suffix`,
  // `action` runs once: another node that writes while a walk reads.
  void AfterRead(const std::string& suffix, std::function<void()> action) {
    afterRead_ = {suffix, std::move(action)};
  }
  // How many operations were made to fail so far.
  int Injections() const { return injections_; }
  // With this on, the crash of CrashAt also loses what was written to a file
  // and not flushed since: each file goes back to the bytes it held at its
  // last Sync (or before the first write, when it was never flushed), as a
  // machine that stops drops what sat in its cache.
  void DropUnsyncedOnCrash(bool on) { dropUnsynced_ = on; }
  // How many writes at a position reached files whose path ends in `suffix`.
  int WritesTo(const std::string& suffix) const;
  // How many times files whose path ends in `suffix` were opened (tried,
  // failed openings too); the lock files' openings inside Lock are not seen.
  int OpensOf(const std::string& suffix) const;

  int Open(const std::string& path, OpenMode mode, FileHandle& handle) override;
  int ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override;
  int WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  int Append(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  int Length(FileHandle handle, std::uint64_t& length) override;
  int Truncate(FileHandle handle, std::uint64_t length) override;
  int Sync(FileHandle handle) override;
  int Close(FileHandle handle) override;
  void CloseAll() override {
    paths_.clear();
    real_.CloseAll();
  }
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int FollowLinks(const std::string& path, std::string& target) override;
  int Lock(const std::string& lockPath, FileHandle& handle, int timeoutMs) override;
  int Unlock(FileHandle handle) override;
  int TryLockByte(const std::string& lockPath, std::uint64_t offset, FileHandle& handle) override;
  void WatchLockWaits(LockWaitWatch watch) override { real_.WatchLockWaits(std::move(watch)); }
  // Changes nothing, so no failure or crash is ever made here.
  bool SameFile(FileHandle handle, const std::string& path) override { return real_.SameFile(handle, path); }

 private:
  struct Failure {
    FileOp op;
    std::string suffix;
    int number;
    int times;
    int skip;
  };
  // The failure number for `op` on `path`, or 0 when it is to work.
  int Injected(FileOp op, const std::string& path);
  std::string PathOf(FileHandle handle) const;
  // Before a change of `path`: its bytes as flushed, when not kept already.
  void KeepFlushed(const std::string& path);
  void DropUnsynced();

  Files& real_;
  std::vector<Failure> failures_;
  std::map<FileHandle, std::string> paths_;
  std::map<std::string, int> writes_;
  std::map<std::string, int> opens_;
  int crashIn_ = 0;
  std::function<void()> crashBy_;
  int actIn_ = 0;
  std::function<void()> actAt_;
  std::pair<std::string, std::size_t> readLimit_;
  std::pair<std::string, std::function<void()>> afterRead_;
  int operations_ = 0;
  int injections_ = 0;
  bool dropUnsynced_ = false;
  std::map<std::string, std::string> flushed_;  // files changed since their last flush
};

}  // namespace horavel
