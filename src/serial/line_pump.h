// The thread that stands in for the UART interrupt handler on a line the
// host gives us as descriptors: a serial device, a pty, a pair of pipes or a
// socket. It moves bytes between the line and the port's rings and sees the
// far end go (end of file, a hang-up, a broken pipe, a reset connection) at
// once, nudging the receive eventfd so that a blocking wait wakes for it.
//
// What the program writes the port gathers; the thread sends it once the
// port says it is due, and a writer whose line takes bytes at once writes
// them itself (SendNow) while the thread has none on their way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace horavel {

class SerialPort;

// Stands between the line and the rings, for lines that carry more than the
// caller's bytes (a telnet connection). Runs on the line thread only.
class LineFilter {
 public:
  virtual ~LineFilter() = default;
  // Bytes from the line: the caller's keys go to `keys`, anything the line
  // itself must be answered goes to `replies`.
  virtual void FromLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& keys,
                        std::vector<std::uint8_t>& replies) = 0;
  // Bytes for the caller, as they are to go out on the line.
  virtual void ToLine(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) = 0;
};

struct LineEnds {
  int input = -1;
  int output = -1;  // may be the same descriptor as input
};

class LinePump {
 public:
  // `receivedFd` is the eventfd nudged after every arrival and at a hang-up.
  explicit LinePump(int receivedFd) : receivedFd_(receivedFd) {}
  ~LinePump();
  LinePump(const LinePump&) = delete;
  LinePump& operator=(const LinePump&) = delete;

  // Starts the thread; false when it cannot be had. `filter` (may be null)
  // must outlive the thread. Descriptors that are not sockets must be
  // non-blocking; sockets are read and written with flags that neither block
  // nor raise SIGPIPE, so a socket the host shares with us keeps its own.
  bool Start(LineEnds ends, SerialPort& serial, LineFilter* filter);
  // Lets the thread write out what the program queued, until `deadline` at
  // the latest, then ends it. Does nothing when it is not running.
  void Finish(std::chrono::steady_clock::time_point deadline);
  bool Running() const { return thread_.joinable(); }

  // A writer has queued bytes: one wake-up per batch.
  void TransmitQueued();
  // A writer's bytes straight to the line, without blocking; how many went.
  // Only on a terminal or a socket with no filter (a pipe would raise
  // SIGPIPE on the writer's thread), and only while the thread runs and the
  // line is up; 0 otherwise, and on any failure, which the thread then
  // meets itself in its own write.
  std::size_t SendNow(std::span<const std::uint8_t> bytes);
  // The line's input for a thread that waits for the caller, under the same
  // conditions as SendNow (-1 otherwise, and once the line has gone); and
  // a read of it on that thread, once it has turned readable. Reads on both
  // threads go one at a time, each block into the ring before the next, so
  // the caller's bytes keep their order; the program's thread leaves the
  // read to the line thread when that is at it.
  int WatchFd() const;
  void ReceiveNow();
  // The far end has gone.
  bool HungUp() const { return hungUp_; }
  // The line is to count as gone from now on, as though the far end had
  // hung up: the thread neither writes nor reads it any more.
  void GiveUp();

 private:
  struct Flow;  // the thread's own state, shared by its two halves

  void Run(LineEnds ends, SerialPort* serial, LineFilter* filter);
  // The sending half: writes what the ring holds until the line takes no
  // more. True when nothing is left to send (the ring is empty, or the line
  // is gone and the ring was emptied for nobody).
  bool Send(Flow& flow);
  // The receiving half, for a line with something to read: a few blocks
  // into the ring, and the filter's answers queued behind what is being sent.
  void Receive(Flow& flow);
  void HangUp(Flow& flow);
  void Wake();

  const int receivedFd_;
  int wakeFd_ = -1;
  std::atomic<int> directFd_{-1};  // where SendNow writes; -1: it does not
  std::atomic<bool> directSocket_{false};
  std::atomic<int> directIn_{-1};  // what ReceiveNow reads; -1: it does not
  std::atomic<bool> directInSocket_{false};
  SerialPort* serial_ = nullptr;  // for ReceiveNow, while the thread runs
  std::mutex receiving_;  // one read of the line, and its bytes into the ring, at a time
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drain_{false};  // end once everything queued is written
  std::atomic<bool> hungUp_{false};
  std::atomic<bool> givenUp_{false};
  std::atomic<bool> wakePending_{false};
  std::mutex doneMutex_;
  std::condition_variable doneCv_;
  bool done_ = false;  // the thread has left its loop
};

}  // namespace horavel
