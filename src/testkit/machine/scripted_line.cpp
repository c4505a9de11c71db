/*
 * A test's scripted bursts go into the serial port when they are due, and what the program sends
 * is moved from the port into sent_. Service does both, output first; Take does the output alone
 * and also runs from TransmitQueued and Detach. ScriptedInputWait moves the shared clock on, which
 * is what makes a burst due.
 */
#include "testkit/machine/scripted_line.h"

#include <algorithm>
#include <array>

#include "serial/serial_port.h"

namespace horavel {

void ScriptedLine::Send(const std::string& bytes, std::int64_t atMs, bool paced) {
  if (bytes.empty()) return;
  incoming_.push_back(Burst{atMs, bytes, paced, 0});
}

bool ScriptedLine::Attach(int, const std::string& device, SerialPort& serial) {
  if (!answers) return false;
  serial_ = &serial;
  device_ = device;
  return true;
}

void ScriptedLine::Detach() {
  // What is still queued must be taken while serial_ is set, as Take does nothing without it.
  Take();
  serial_ = nullptr;
}

void ScriptedLine::TransmitQueued() {
  if (onQueued && serial_ && serial_->OutputCount() > 0) onQueued();
  Take();
}

void ScriptedLine::Take() {
  if (!serial_) return;
  if (stopAfter_.empty()) {
    std::array<std::uint8_t, 256> block{};
    while (std::size_t n = serial_->LineTakeForSend(block)) sent_.append(reinterpret_cast<const char*>(block.data()), n);
    return;
  }
  // Byte by byte, so that the caller stops right behind the text.
  std::array<std::uint8_t, 1> byte{};
  while (!stopped_ && serial_->LineTakeForSend(byte) == 1) {
    sent_.push_back(static_cast<char>(byte[0]));
    // Once set, stopped_ stays set, even if ClearSent empties sent_ afterwards.
    stopped_ = sent_.ends_with(stopAfter_);
  }
}

bool ScriptedLine::WaitForRoom() {
  Service();
  if (!stopped_) return false;
  // A line that takes nothing: the writer's wait is time passing.
  clock_.SleepMs(10);
  return true;
}

void ScriptedLine::Service() {
  Take();
  // Without a carrier output is still taken, while bursts stay in the queue.
  if (!serial_ || !Carrier()) return;
  while (!incoming_.empty() && incoming_.front().atMs <= clock_.MonotonicMs()) {
    Burst& burst = incoming_.front();
    if (burst.paced) {
      if (serial_->InputCount() > 0) return;
      serial_->LineReceived(static_cast<std::uint8_t>(burst.bytes[burst.next++]));
    } else {
      for (; burst.next < burst.bytes.size(); ++burst.next)
        serial_->LineReceived(static_cast<std::uint8_t>(burst.bytes[burst.next]));
    }
    // The burst goes with pop_front: keep what is still needed of it.
    const bool paced = burst.paced;
    if (burst.next >= burst.bytes.size()) incoming_.pop_front();
    if (paced) return;
  }
}

void ScriptedInputWait::Until(std::int64_t deadlineMs) {
  std::int64_t now = clock_.MonotonicMs();
  std::int64_t until = deadlineMs;
  if (auto step = keyboard_.NextStepAtMs()) until = std::min(until, *step);
  if (auto byte = line_.NextArrivalMs()) until = std::min(until, *byte);
  // An overdue burst lies in the past: at 100 ms with a byte due at 40 the difference is -60, and
  // the clock still moves 1 ms.
  clock_.Advance(std::max<std::int64_t>(until - now, 1));
}

bool ScriptedLine::Carrier() { return hangUpAtMs_ < 0 || clock_.MonotonicMs() < hangUpAtMs_; }

}  // namespace horavel
