// Stand-ins for the operator's keyboard, the shell and failing files, for
// tests that drive a whole visit.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/shell.h"

namespace horavel {

// Keys that become available at given moments of the clock.
class ScriptedKeyboard final : public Keyboard {
 public:
  explicit ScriptedKeyboard(Clock& clock) : clock_(clock) {}
  // Each key is given out once the clock has reached `atMs`, in the order
  // they were typed.
  void Type(std::string key, std::int64_t atMs = 0) { keys_.emplace_back(atMs, std::move(key)); }
  // Every character of `text` as its own key.
  void TypeText(const std::string& text, std::int64_t atMs = 0) {
    for (char c : text) Type(std::string(1, c), atMs);
  }
  std::optional<std::string> PollKey() override;
  bool Empty() const { return keys_.empty(); }

 private:
  Clock& clock_;
  std::deque<std::pair<std::int64_t, std::string>> keys_;
};

class FakeShell final : public Shell {
 public:
  void RunInteractive() override { ++runs; }
  int runs = 0;
};

// Passes everything to real files, except the operations told to fail.
class FaultyFiles final : public Files {
 public:
  explicit FaultyFiles(Files& real) : real_(real) {}
  // The next opening of a path ending in `suffix` fails with `number`;
  // `times` openings in all (-1: every one).
  void FailOpen(const std::string& suffix, int number, int times = -1) { openFailures_[suffix] = {number, times}; }
  // Every write or append to a file whose path ends in `suffix` fails.
  void FailWrites(const std::string& suffix, int number) { writeFailures_[suffix] = number; }
  // How many writes at a position reached files whose path ends in `suffix`.
  int WritesTo(const std::string& suffix) const;

  int Open(const std::string& path, OpenMode mode, FileHandle& handle) override;
  int ReadAt(FileHandle handle, std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return real_.ReadAt(handle, offset, buffer, got);
  }
  int WriteAt(FileHandle handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  int Append(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  int Length(FileHandle handle, std::uint64_t& length) override { return real_.Length(handle, length); }
  int Close(FileHandle handle) override {
    paths_.erase(handle);
    return real_.Close(handle);
  }
  void CloseAll() override {
    paths_.clear();
    real_.CloseAll();
  }
  int Remove(const std::string& path) override { return real_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return real_.Rename(from, to); }
  int Lock(const std::string& lockPath, FileHandle& handle) override { return real_.Lock(lockPath, handle); }
  int Unlock(FileHandle handle) override { return real_.Unlock(handle); }

 private:
  int WriteFailure(FileHandle handle) const;

  Files& real_;
  std::map<std::string, std::pair<int, int>> openFailures_;
  std::map<std::string, int> writeFailures_;
  std::map<FileHandle, std::string> paths_;
  std::map<std::string, int> writes_;
};

}  // namespace horavel
