// The caller's serial line: one port, COM1 to COM4, with a receive ring that
// collects what the caller sends and a transmit ring from which the line is
// fed. Every update of a ring happens under the port's lock, so the line side
// (another thread) can never split it; the program's own updates also sit
// between the driver's BeginRingChange and EndRingChange, for a line side
// that is an interrupt handler.
//
// On a line side with a thread of its own (a host's device or descriptors),
// what the program writes is first gathered in the port, a screen's worth at
// most, and goes out when the program waits for the caller (SendWritten),
// when the gathering is full, or when the line thread finds it has waited
// kGatherDelayMs: in as few writes as the line takes, made by the writer
// itself while the line takes them at once, and only what the line does not
// take then goes through the transmit ring.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "serial/byte_ring.h"
#include "serial/caller_charset.h"
#include "serial/caller_utf8_decoder.h"
#include "serial/line_driver.h"
#include "serial/ring_memory.h"

namespace horavel {

enum SerialOpenResult : std::int16_t {
  kSerialOpened = 0,
  kSerialAlreadyOpen = 1,
  kSerialNoPort = 2,
  kSerialNoMemory = 3,
};

enum SerialParity : std::int16_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };

class SerialPort {
 public:
  explicit SerialPort(LineDriver& driver) : driver_(driver) {}
  // The rings come from `memory` (which must outlive the port) instead of
  // the free store alone.
  SerialPort(LineDriver& driver, RingMemory& memory) : driver_(driver), memory_(&memory) {}
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  std::int16_t Open(std::int16_t port, std::uint16_t rxSize, std::uint16_t txSize, const std::string& device = "",
                    std::int16_t* result = nullptr);
  void Close();
  bool IsOpen() const;
  // Why the last Open did not open the port, for the operator: empty after
  // one that worked, or when nothing can be said beyond the result.
  const std::string& OpenProblem() const { return openProblem_; }

  // The caller's terminal: what the program writes (CP437) is sent in this
  // character set, and what the caller types in it is read back as CP437.
  // This is the one place where the two meet; the line drivers below carry
  // bytes as they are.
  void SetCharset(CallerCharset charset);

  // A writer finds the transmit ring full and waits for the line to take
  // bytes. When it takes none for `ms` on `clock`, the caller has stopped
  // reading: the port gives the line up as gone, as after a hang-up (no
  // carrier, HungUp, whatever is queued or arrives thrown away), and the
  // writer goes on. Without a limit the writer waits as long as it takes.
  void SetStallLimit(Clock& clock, std::int64_t ms);

  // While held, what is written is kept in the port instead of the ring, and
  // no writer waits for the line; it goes out, in order, when the last hold
  // is let go. See HeldOutput.
  void HoldOutput();
  void ReleaseOutput();

  // One key from the caller, or nothing: an unfinished UTF-8 character waits
  // for the rest of its bytes.
  std::string ReadChar();
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  // What has been written goes to the line now: before the program waits
  // for the caller or sleeps. Never waits itself.
  void SendWritten();
  bool Carrier();
  // The line driver has already seen the caller go, or the port has given
  // the line up; costs no system call.
  bool HungUp() const;
  void SetDtr(bool raised);
  void FlushInput();
  void FlushOutput();
  std::uint16_t InputCount();
  std::uint16_t OutputCount();
  void SetLine(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits);
  void SetSpeed(std::int32_t bitsPerSecond);
  // Line settings by parity letter: S, M, E, O, anything else none.
  void SetLineByLetter(std::string_view parity, std::int16_t dataBits, std::int16_t stopBits);

  // The line side.
  void LineReceived(std::uint8_t byte);  // dropped when the ring is full
  // What is to go out next: the transmit ring, refilled from what has been
  // gathered once that is due. An empty answer tells the line side that
  // nothing of the writers' is on its way through it any more.
  std::size_t LineTakeForSend(std::span<std::uint8_t> out);
  // For a line side that gathers: how long it may sleep before gathered
  // bytes fall due, in milliseconds; -1 for as long as it likes (a writer
  // that starts gathering wakes it then).
  int LineWaitMs();

  // The most a writer gathers before it hands its bytes to the line, while
  // the line takes what it is handed whole; behind a line that has fallen
  // behind, no more than the transmit ring holds, so that the program runs
  // no further ahead of the caller than before (a key that stops a listing
  // stops it as soon).
  static constexpr std::size_t kGatherBytes = 4096;
  // The longest gathered bytes wait for the writer before the line thread
  // sends them itself, for work that writes and then computes for long.
  static constexpr int kGatherDelayMs = 10;

  static std::uint8_t LineControlValue(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits);

 private:
  void Queue(std::string_view bytes);
  // Waits while the transmit ring is full (or, on a line that gathers, while
  // gathered bytes are on their way), until the stall limit. False when
  // nothing more is to be queued: the port is closed or the line is gone.
  bool AwaitRoom(std::unique_lock<std::mutex>& lock);
  bool NoRoom() const;
  std::size_t GatherLimit() const;
  void Gather(std::string_view& bytes, bool& wake);
  // Hands what is gathered to the line: what it takes at once, and the rest
  // to the ring and the line thread. True when the line thread is to be
  // woken (without the port's lock).
  bool HandOver();
  void MoveGatheredToRing();
  void GiveUpLine(std::unique_lock<std::mutex>& lock);
  void QueueText(std::string_view text);
  bool AllocateRings(std::uint16_t rxSize, std::uint16_t txSize);
  void ReleaseRings();

  LineDriver& driver_;
  RingMemory* memory_ = nullptr;
  // What the rings hold of memory_. They keep it after closing, until the
  // port is opened again.
  std::size_t reservedRx_ = 0;
  std::size_t reservedTx_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  ByteRing rx_;
  ByteRing tx_;
  bool open_ = false;
  bool closing_ = false;  // the driver is letting go: nothing goes to it directly
  bool givenUp_ = false;  // the caller took nothing for the stall limit
  // Written, not yet handed to the line: only on a line side that gathers.
  bool gathers_ = false;
  std::string gathered_;
  std::chrono::steady_clock::time_point gatheredSince_{};  // the first of them
  bool handedOver_ = false;  // gathered_ goes to the ring as it has room
  bool lineBusy_ = false;    // the line thread has taken bytes it has not yet written
  // When the line thread will next look at gathered_ by itself; the end of
  // time while it sleeps for good.
  std::chrono::steady_clock::time_point lineLooksAt_ = std::chrono::steady_clock::time_point::max();
  bool lineKeepsUp_ = true;    // the line took the last handing over whole
  std::uint64_t taken_ = 0;  // bytes the line has taken, for the stall limit
  Clock* stallClock_ = nullptr;
  std::int64_t stallLimitMs_ = 0;
  int holds_ = 0;
  std::string held_;  // written while held, as it goes out on the line
  std::int16_t port_ = 0;
  std::string openProblem_;
  CallerCharset charset_ = CallerCharset::kCp437;
  CallerUtf8Decoder decoder_;  // keeps a character split between two arrivals
};

// Keeps what is written to the caller off the line for as long as it lives,
// and sends it when it goes: for work that must never wait on the caller's
// line, such as holding the nodes' lock. The bytes are the same; only their
// moment changes.
class HeldOutput {
 public:
  explicit HeldOutput(SerialPort& port) : port_(port) { port_.HoldOutput(); }
  ~HeldOutput() {
    // Sending may wait for the line; a wait that ends in an exception (a
    // test clock that has run out) must not end the program from here.
    try {
      port_.ReleaseOutput();
    } catch (...) {
    }
  }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

 private:
  SerialPort& port_;
};

}  // namespace horavel
