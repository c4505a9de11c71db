// The far end of an emulated serial line: the caller's modem and terminal.
// It sends bytes to the UART at its own speed and framing, one after the
// other, takes what the UART sends, and drives the modem lines the UART
// reads. A byte sent with another frame than the receiver's is garbled.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "testkit/machine/line_frame.h"

namespace horavel {

class LineModel {
 public:
  explicit LineModel(Clock& clock, LineFrame frame = LineFrame::AtSpeed(2400));

  void SetFrame(LineFrame frame) { frame_ = frame; }
  const LineFrame& Frame() const { return frame_; }

  // The far end sends `bytes` from now on, after what it is still sending.
  void Send(std::string bytes);
  // ... from the moment the clock reaches `atMs`.
  void SendAt(std::int64_t atMs, std::string bytes);
  // ... once `marker` has come from the UART, as a person answers a
  // prompt. Each marker is looked for after the one before it.
  void SendAfter(std::string marker, std::string bytes);
  bool DoneSending() const { return outgoing_.empty(); }

  // The modem lines the far end drives; all but the ring are on at first.
  void SetCarrier(bool on) { carrier_ = on; }
  void SetDsr(bool on) { dsr_ = on; }
  void SetCts(bool on) { cts_ = on; }
  void SetRing(bool on) { ring_ = on; }
  // As modem-status bits 4 to 7.
  std::uint8_t ModemLines() const;

  // Every byte that has arrived whole from the UART.
  const std::string& Received() const { return received_; }
  // Bytes that arrived with another frame than the far end's.
  int Garbled() const { return garbled_; }

  // The UART's side of the wire.
  // When the UART samples the stop bit of the byte now on its way.
  std::optional<LineTicks> NextArrival() const;
  struct Arrival {
    std::uint8_t byte;
    LineFrame frame;
  };
  // The byte sampled at NextArrival(). The far end starts the next one
  // once this one's stop bits are over.
  Arrival TakeArrival();
  // A byte from the UART, whose stop bits end `at`. `broken`: the UART held
  // a break meanwhile.
  void Deliver(std::uint8_t byte, const LineFrame& frame, bool broken, LineTicks at);

 private:
  struct Outgoing {
    std::string bytes;
    LineTicks notBefore;
    std::string marker;  // empty once seen
  };
  LineTicks Now() const { return clock_.MonotonicMs() * kTicksPerMs; }
  void ArmHead(LineTicks now);

  Clock& clock_;
  LineFrame frame_;
  std::deque<Outgoing> outgoing_;
  std::size_t nextByte_ = 0;  // of outgoing_.front()
  LineTicks freeAt_ = 0;      // the end of the last byte sent
  std::string received_;
  std::size_t markerScan_ = 0;
  int garbled_ = 0;
  bool carrier_ = true, dsr_ = true, cts_ = true, ring_ = false;
};

}  // namespace horavel
