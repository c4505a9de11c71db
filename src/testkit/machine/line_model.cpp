/*
 * Queued texts go out to the UART one byte at a time on a timeline of ticks, and whole bytes
 * coming back gather in received_. NextArrival tells when the head entry's next byte is sampled;
 * TakeArrival then consumes that byte, and may be called only while NextArrival gives a time.
 * ArmHead releases a head that waits for a marker once received_ holds it.
 */
#include "testkit/machine/line_model.h"

#include <algorithm>
#include <utility>

#include "serial/uart_registers.h"

namespace horavel {

LineModel::LineModel(Clock& clock, LineFrame frame) : clock_(clock), frame_(frame) {}

void LineModel::Send(std::string bytes) { SendAt(clock_.MonotonicMs(), std::move(bytes)); }

void LineModel::SendAt(std::int64_t atMs, std::string bytes) {
  if (bytes.empty()) return;
  outgoing_.push_back(Outgoing{std::move(bytes), std::max(atMs * kTicksPerMs, Now()), {}});
}

void LineModel::SendAfter(std::string marker, std::string bytes) {
  if (bytes.empty()) return;
  outgoing_.push_back(Outgoing{std::move(bytes), Now(), std::move(marker)});
  ArmHead(Now());
}

std::uint8_t LineModel::ModemLines() const {
  using namespace uart;
  return static_cast<std::uint8_t>((cts_ ? kCts : 0) | (dsr_ ? kDsr : 0) | (ring_ ? kRing : 0) |
                                   (carrier_ ? kCarrier : 0));
}

void LineModel::ArmHead(LineTicks now) {
  if (outgoing_.empty() || outgoing_.front().marker.empty()) return;
  Outgoing& head = outgoing_.front();
  std::size_t at = received_.find(head.marker, markerScan_);
  if (at == std::string::npos) return;
  markerScan_ = at + head.marker.size();
  head.marker.clear();
  head.notBefore = std::max(head.notBefore, now);
}

std::optional<LineTicks> LineModel::NextArrival() const {
  if (outgoing_.empty() || !outgoing_.front().marker.empty()) return std::nullopt;
  return std::max(outgoing_.front().notBefore, freeAt_) + frame_.UntilSampled();
}

LineModel::Arrival LineModel::TakeArrival() {
  // With divisor 48, 8 data bits, no parity and one stop bit, NextArrival lies 4560 ticks after
  // the start, but the line stays busy for 4800.
  LineTicks end = std::max(outgoing_.front().notBefore, freeAt_) + frame_.Length();
  Outgoing& head = outgoing_.front();
  Arrival arrival{static_cast<std::uint8_t>(head.bytes[nextByte_]), frame_};
  freeAt_ = end;
  if (++nextByte_ == head.bytes.size()) {
    outgoing_.pop_front();
    nextByte_ = 0;
    // The next entry's marker may have come in while this one was still going out, so it is looked
    // for now.
    ArmHead(end);
  }
  return arrival;
}

void LineModel::Deliver(std::uint8_t byte, const LineFrame& frame, bool broken, LineTicks at) {
  if (broken || !(frame == frame_)) {
    ++garbled_;
    return;
  }
  received_ += static_cast<char>(byte & frame_.DataMask());
  ArmHead(at);
}

}  // namespace horavel
