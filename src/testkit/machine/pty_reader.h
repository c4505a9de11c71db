// Test support: reading what a program sends through a pty (or a pipe)
// without guessing how long the bytes take to cross. Every read ends on
// something positive: a marker has arrived, the far end has closed, or a
// deadline has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace horavel {

using PtyDeadline = std::chrono::steady_clock::time_point;

// Only keeps a broken build from hanging; nothing depends on speed.
inline constexpr std::chrono::seconds kPtyPatience{10};

inline PtyDeadline PtyDeadlineIn(std::chrono::steady_clock::duration wait = kPtyPatience) {
  return std::chrono::steady_clock::now() + wait;
}

enum class PtyReadEnd {
  kMarker,    // the marker is among what has been received
  kClosed,    // the far end closed: end of file, or EIO on a pty master once no slave is open
  kDeadline,  // neither happened in time
};

// Appends what arrives on `fd` to `received` until `received` contains
// `marker`, the far end closes, or `deadline` passes. With an empty marker it
// reads until the far end closes. Reads only what poll() says is there, so
// `fd` may be blocking.
PtyReadEnd ReadPtyUntil(int fd, std::string& received, std::string_view marker,
                        PtyDeadline deadline = PtyDeadlineIn());

// Reads `fd` on a thread of its own, so that the program writing to the far
// end never blocks on a full pty, until the far end closes or the collector
// is destroyed. Tests wait on what has arrived.
class PtyCollector {
 public:
  explicit PtyCollector(int fd);
  ~PtyCollector();
  PtyCollector(const PtyCollector&) = delete;
  PtyCollector& operator=(const PtyCollector&) = delete;

  // Waits until `done(received so far)` holds, the far end closes or
  // `deadline` passes; kMarker when `done` held.
  PtyReadEnd WaitUntil(const std::function<bool(const std::string&)>& done, PtyDeadline deadline = PtyDeadlineIn());
  PtyReadEnd WaitFor(std::string_view marker, PtyDeadline deadline = PtyDeadlineIn());
  // Waits for the far end to close; true when it did.
  bool WaitForClose(PtyDeadline deadline = PtyDeadlineIn());
  std::string Received() const;
  // A reader who stops reading: after Pause the thread reads at most once
  // more (a read that was already waiting), then nothing until Resume, so
  // the far end's writes fill the line's buffers and wait.
  void Pause();
  void Resume();

 private:
  void Collect();

  int fd_;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  bool closed_ = false;
  bool paused_ = false;
  bool stopping_ = false;
  std::condition_variable resumed_;
  std::thread reader_;
};

}  // namespace horavel
