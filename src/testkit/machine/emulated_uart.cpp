/*
 * Models a 16450 or 16550A at register level, with time passed in by the machine that owns it. A
 * written byte waits in `tx_`, moves to the shift register in StartSending and leaves in
 * FinishSending, for the line or, in loopback, for its own receiver. Arriving bytes go through
 * Store into `rx_`. Identify works out the interrupt cause from this state, and reads of the
 * registers clear parts of it. Run has to bring the chip up to date before a register access at a
 * later time, or due bytes would be missing from it.
 */
#include "testkit/machine/emulated_uart.h"

#include <algorithm>

#include "serial/uart_registers.h"

namespace horavel {

using namespace uart;

namespace {

constexpr std::size_t kFifoSize = 16;
constexpr std::size_t kTriggerLevels[] = {1, 4, 8, 14};
// A FIFO that holds fewer bytes than the trigger level reports them once no
// byte has come or been read for four characters' time.
constexpr int kTimeoutCharacters = 4;

}  // namespace

EmulatedUart::EmulatedUart(Clock& clock, UartChip chip, LineFrame farEnd) : chip_(chip), line_(clock, farEnd) {
  // Takes the line's present state as the starting point, so that the first sample does not report
  // signals that were already up as changes.
  modemInputs_ = ModemInputs();
}

bool EmulatedUart::Latched() const { return (lcr_ & kDivisorLatch) != 0; }

bool EmulatedUart::Dtr() const { return (mcr_ & kDtr) && !(mcr_ & kLoopback); }
bool EmulatedUart::Rts() const { return (mcr_ & kRts) && !(mcr_ & kLoopback); }

std::uint8_t EmulatedUart::ModemInputs() const {
  if ((mcr_ & kLoopback) == 0) return line_.ModemLines();
  // Loopback ties the modem outputs to the inputs inside the chip.
  return static_cast<std::uint8_t>(((mcr_ & kRts) ? kCts : 0) | ((mcr_ & kDtr) ? kDsr : 0) |
                                   ((mcr_ & kOut1) ? kRing : 0) | ((mcr_ & kOut2) ? kCarrier : 0));
}

void EmulatedUart::SampleModemLines() {
  // Changes gather in `modemChanges_` until the modem status register is read, so a signal that
  // drops and returns between two samples goes unnoticed, while one sampled in both states stays
  // marked. Ring is marked only when it ends.
  std::uint8_t now = ModemInputs();
  std::uint8_t changed = static_cast<std::uint8_t>(now ^ modemInputs_);
  if (changed & kCts) modemChanges_ |= kCtsChanged;
  if (changed & kDsr) modemChanges_ |= kDsrChanged;
  if (changed & kCarrier) modemChanges_ |= kCarrierChanged;
  if ((modemInputs_ & kRing) && !(now & kRing)) modemChanges_ |= kRingEnded;
  modemInputs_ = now;
}

std::optional<LineTicks> EmulatedUart::TimeoutAt() const {
  if (!fifos_ || rx_.empty()) return std::nullopt;
  // The time runs from the last byte stored or the last read of the data register. At 9600 baud
  // with ten bits to a character, four characters are about 4.2 ms.
  return rxActivity_ + kTimeoutCharacters * Frame().Length();
}

std::uint8_t EmulatedUart::Identify(LineTicks now) const {
  // The order of these tests is the chip's priority: a lower cause stays hidden until the ones
  // above it are cleared. Nothing changes here, so InterruptLine may ask as often as it likes.
  if ((ier_ & kEnableLineStatus) && (lineErrors_ & kLineErrors)) return kIdLineStatus;
  if (ier_ & kEnableReceived) {
    if (!rx_.empty() && rx_.size() >= trigger_) return kIdReceived;
    std::optional<LineTicks> timeout = TimeoutAt();
    if (timeout && now >= *timeout) return kIdReceived | kIdTimeout;
  }
  if ((ier_ & kEnableTransmitEmpty) && transmitEmptyPending_) return kIdTransmitEmpty;
  if ((ier_ & kEnableModemStatus) && modemChanges_) return kIdModemStatus;
  return kIdNonePending;
}

std::uint8_t EmulatedUart::LineStatus() const {
  std::uint8_t status = lineErrors_;
  if (!rx_.empty()) status |= kDataReady;
  if (tx_.empty() && !showBusy_) status |= kTransmitHoldingEmpty;
  if (tx_.empty() && !shifting_ && !showBusy_) status |= kTransmitterIdle;
  // Errors are also kept with their byte, so this bit stays up while such a byte is queued, even
  // after a status read has cleared `lineErrors_`.
  if (fifos_ && std::any_of(rx_.begin(), rx_.end(), [](const Received& r) { return r.errors != 0; }))
    status |= kErrorInFifo;
  return status;
}

bool EmulatedUart::InterruptLine(LineTicks now) const {
  // On a PC, OUT2 connects the chip's interrupt output to the controller, so without it a pending
  // cause shows in the identification register but raises no line.
  return (Identify(now) & kIdNonePending) == 0 && (mcr_ & kOut2) && !(mcr_ & kLoopback);
}

std::uint8_t EmulatedUart::Read(std::uint16_t offset, LineTicks now) {
  SampleModemLines();
  switch (offset) {
    case kData:
      if (Latched()) return dll_;
      rxActivity_ = now;
      if (!rx_.empty()) {
        lastByte_ = rx_.front().byte;
        rx_.pop_front();
      }
      return lastByte_;  // with nothing received, the register keeps the last byte
    case kInterruptEnable:
      return Latched() ? dlm_ : ier_;
    case kInterruptId: {
      std::uint8_t id = Identify(now);
      // Reading the register acknowledges this cause only when it is the one reported; behind a
      // higher cause it stays pending.
      if (id == kIdTransmitEmpty) transmitEmptyPending_ = false;
      return static_cast<std::uint8_t>(id | (fifos_ ? kIdFifos : 0));
    }
    case kLineControl:
      return lcr_;
    case kModemControl:
      return mcr_;
    case kLineStatus: {
      std::uint8_t status = LineStatus();
      lineErrors_ = 0;
      return status;
    }
    case kModemStatus: {
      std::uint8_t status = static_cast<std::uint8_t>(modemInputs_ | modemChanges_);
      modemChanges_ = 0;
      return status;
    }
    default:
      return scratch_;
  }
}

void EmulatedUart::Write(std::uint16_t offset, std::uint8_t value, LineTicks now) {
  SampleModemLines();
  switch (offset) {
    case kData:
      if (Latched()) {
        dll_ = value;
        return;
      }
      // StartSending may set this again at once. The first byte written to an idle chip goes
      // straight to the shift register and leaves the holding register empty; a second one waits,
      // and the interrupt comes when the first has been sent.
      transmitEmptyPending_ = false;
      if (tx_.size() < (fifos_ ? kFifoSize : 1)) {
        tx_.push_back(value);
      } else if (!fifos_) {
        tx_.back() = value;  // a full holding register is overwritten
      }
      StartSending(now);
      return;
    case kInterruptEnable: {
      if (Latched()) {
        dlm_ = value;
        return;
      }
      bool wasOn = (ier_ & kEnableTransmitEmpty) != 0;
      ier_ = static_cast<std::uint8_t>(value & 0x0F);
      // Switching the transmitter-empty interrupt on while the holding
      // register is empty raises it at once.
      if (!wasOn && (ier_ & kEnableTransmitEmpty) && tx_.empty()) transmitEmptyPending_ = true;
      return;
    }
    case kInterruptId:
      if (chip_ == UartChip::k16550A) WriteFifoControl(value);
      return;
    case kLineControl:
      lcr_ = value;
      return;
    case kModemControl:
      mcr_ = static_cast<std::uint8_t>(value & 0x1F);
      // Sampled again because the new value may have switched loopback, or the outputs that
      // loopback feeds back as inputs.
      SampleModemLines();
      return;
    case kScratch:
      scratch_ = value;
      return;
    default:
      return;  // the status registers are not written
  }
}

void EmulatedUart::WriteFifoControl(std::uint8_t value) {
  bool on = (value & kFifoEnable) != 0;
  bool hadToSend = !tx_.empty();
  if (on != fifos_) {
    // Switching the FIFOs on or off empties them.
    rx_.clear();
    tx_.clear();
    fifos_ = on;
  }
  if (fifos_) {
    if (value & kFifoClearReceive) rx_.clear();
    if (value & kFifoClearTransmit) tx_.clear();
    // The top two bits choose the level: 0x80 >> 6 is 2, which gives 8 bytes.
    trigger_ = kTriggerLevels[value >> 6];
  } else {
    trigger_ = 1;
  }
  if (hadToSend && tx_.empty()) transmitEmptyPending_ = true;
}

void EmulatedUart::StartSending(LineTicks now) {
  if (shifting_ || tx_.empty()) return;
  shifting_ = tx_.front();
  tx_.pop_front();
  // The frame is fixed when the byte starts, so a change of speed or format during it affects only
  // the next one.
  shiftFrame_ = Frame();
  shiftEnd_ = now + shiftFrame_->Length();
  if (tx_.empty()) transmitEmptyPending_ = true;
}

void EmulatedUart::FinishSending(LineTicks at) {
  std::uint8_t byte = *shifting_;
  shifting_.reset();
  if (mcr_ & kLoopback) {
    Store(static_cast<std::uint8_t>(byte & shiftFrame_->DataMask()), 0, at);
  } else {
    line_.Deliver(byte, *shiftFrame_, (lcr_ & kBreak) != 0, at);
  }
  // The next byte starts at the moment this one ended, not at the time Run was called with. With a
  // frame length of L, three queued bytes starting at 0 end at L, 2L and 3L even if a single Run
  // covers them all.
  StartSending(at);
}

void EmulatedUart::Store(std::uint8_t byte, std::uint8_t errors, LineTicks at) {
  rxActivity_ = at;
  if (!fifos_ && !rx_.empty()) {
    // The new byte takes the place of the one not yet read.
    rx_.clear();
    lineErrors_ |= kOverrun;
  } else if (fifos_ && rx_.size() >= kFifoSize) {
    lineErrors_ |= kOverrun;  // the FIFO keeps what it has; the new byte is lost
    return;
  }
  rx_.push_back(Received{byte, errors});
  lineErrors_ |= errors;
}

std::optional<LineTicks> EmulatedUart::NextEvent(LineTicks now) const {
  std::optional<LineTicks> next;
  auto consider = [&](std::optional<LineTicks> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  if (shifting_) consider(shiftEnd_);
  consider(line_.NextArrival());
  std::optional<LineTicks> timeout = TimeoutAt();
  // A timeout already past is no future event, and at or above the trigger level the received-data
  // cause is up without it.
  if (timeout && *timeout > now && rx_.size() < trigger_) consider(timeout);
  return next;
}

void EmulatedUart::Run(LineTicks now) {
  SampleModemLines();
  for (;;) {
    std::optional<LineTicks> arrival = line_.NextArrival();
    bool sendDue = shifting_ && shiftEnd_ <= now;
    bool arrivalDue = arrival && *arrival <= now;
    // Events are handled in order of time, with sending first on a tie. With a byte ending at 100,
    // an arrival at 90 and `now` at 120, the arrival is stored first. Each pass looks again, since
    // FinishSending may start a byte that is also due by `now`.
    if (sendDue && (!arrivalDue || shiftEnd_ <= *arrival)) {
      FinishSending(shiftEnd_);
    } else if (arrivalDue) {
      LineModel::Arrival byte = line_.TakeArrival();
      // In loopback the receiver hears only the UART itself.
      if (mcr_ & kLoopback) continue;
      LineFrame mine = Frame();
      // A byte sent at another speed or format than the receiver's is not decoded; it is stored as
      // 0 with a framing error.
      if (byte.frame == mine) {
        Store(static_cast<std::uint8_t>(byte.byte & mine.DataMask()), 0, *arrival);
      } else {
        Store(0, kFramingError, *arrival);
      }
    } else {
      return;
    }
  }
}

}  // namespace horavel
