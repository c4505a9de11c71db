#include "serial/serial_port.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <new>

namespace horavel {

namespace {

// A ring takes size / 16 + 1 whole units of 16 bytes.
std::size_t RingBytes(std::uint16_t size) { return (std::size_t{size} / 16 + 1) * 16; }

// After a writer's last gathering began, the line thread keeps looking for
// the next one this long without being woken for it: output comes in
// screens, one close behind the other.
constexpr auto kLingerTime = std::chrono::milliseconds(100);

}  // namespace

SerialPort::~SerialPort() {
  // Closing waits for the line to send what is queued; a driver whose wait
  // ends in an exception (a test clock that has run out) must not end the
  // program from here.
  try {
    Close();
  } catch (...) {
  }
  ReleaseRings();
}

void SerialPort::ReleaseRings() {
  if (!memory_) return;
  memory_->Release(reservedRx_ + reservedTx_);
  reservedRx_ = reservedTx_ = 0;
}

bool SerialPort::AllocateRings(std::uint16_t rxSize, std::uint16_t txSize) {
  ReleaseRings();
  if (memory_) {
    if (!memory_->Reserve(RingBytes(rxSize))) return false;
    reservedRx_ = RingBytes(rxSize);
    if (!memory_->Reserve(RingBytes(txSize))) {
      ReleaseRings();
      return false;
    }
    reservedTx_ = RingBytes(txSize);
  }
  try {
    std::lock_guard lock(mutex_);
    rx_.Allocate(rxSize);
    tx_.Allocate(txSize);
  } catch (const std::bad_alloc&) {
    ReleaseRings();
    return false;
  }
  return true;
}

std::int16_t SerialPort::Open(std::int16_t port, std::uint16_t rxSize, std::uint16_t txSize, const std::string& device,
                              std::int16_t* result) {
  auto answer = [&](std::int16_t value) {
    if (result) *result = value;
    return value;
  };
  if (IsOpen()) return answer(kSerialAlreadyOpen);
  openProblem_.clear();
  if (port < 1 || port > 4) return answer(kSerialNoPort);
  if (!driver_.Answers(port, device)) {
    openProblem_ = driver_.OpenProblem();
    return answer(kSerialNoPort);
  }
  if (!AllocateRings(rxSize, txSize)) {
    driver_.Abandon();
    openProblem_ = "no memory for the rings";
    return answer(kSerialNoMemory);
  }
  // The rings are empty from Allocate. Attach may already start the line side,
  // so emptying them again here would throw away what it has just received.
  if (!driver_.Attach(port, device, *this)) {
    openProblem_ = driver_.OpenProblem();
    return answer(kSerialNoPort);
  }
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    closing_ = false;
    givenUp_ = false;
    held_.clear();
    port_ = port;
    decoder_.Reset();
    gathers_ = driver_.GathersOutput();
    gathered_.clear();
    if (gathers_) gathered_.reserve(kGatherBytes);
    gatheredSince_ = {};
    handedOver_ = false;
    lineBusy_ = false;
    lineLooksAt_ = std::chrono::steady_clock::time_point::max();
    lineKeepsUp_ = true;
  }
  return answer(kSerialOpened);
}

bool SerialPort::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void SerialPort::Close() {
  {
    std::unique_lock lock(mutex_);
    if (!open_) return;
    // What is gathered goes the way of a writer's bytes: the port waits
    // until the ring holds what the line has not taken, as a writer would.
    if (!gathered_.empty() && !handedOver_ && HandOver()) {
      lock.unlock();
      driver_.TransmitQueued();
      lock.lock();
    }
    if (gathers_) AwaitRoom(lock);
    closing_ = true;
  }
  // The driver sends what is still queued before it lets go of the line.
  driver_.Detach();
  std::lock_guard lock(mutex_);
  open_ = false;
  closing_ = false;
  gathered_.clear();
  handedOver_ = false;
  room_.notify_all();
}

void SerialPort::SetCharset(CallerCharset charset) {
  std::lock_guard lock(mutex_);
  charset_ = charset;
  decoder_.Reset();
}

std::string SerialPort::ReadChar() {
  if (!IsOpen()) return {};
  driver_.Service();
  std::string key;
  driver_.BeginRingChange();
  {
    std::lock_guard lock(mutex_);
    std::uint8_t byte = 0;
    // Each pass takes a byte, so a flood ends with the ring, whatever it holds.
    while (key.empty() && rx_.Pop(byte)) {
      if (charset_ == CallerCharset::kCp437) {
        key.assign(1, static_cast<char>(byte));
      } else if (std::optional<std::uint8_t> decoded = decoder_.Feed(byte)) {
        key.assign(1, static_cast<char>(*decoded));
      }
    }
  }
  driver_.EndRingChange(false);
  return key;
}

void SerialPort::SetStallLimit(Clock& clock, std::int64_t ms) {
  std::lock_guard lock(mutex_);
  stallClock_ = &clock;
  stallLimitMs_ = ms;
}

void SerialPort::HoldOutput() {
  std::lock_guard lock(mutex_);
  ++holds_;
}

void SerialPort::ReleaseOutput() {
  std::string held;
  {
    std::lock_guard lock(mutex_);
    if (holds_ == 0 || --holds_ > 0) return;
    held.swap(held_);
  }
  Queue(held);
}

void SerialPort::GiveUpLine(std::unique_lock<std::mutex>& lock) {
  givenUp_ = true;
  tx_.Reset();
  rx_.Reset();
  decoder_.Reset();
  held_.clear();
  gathered_.clear();
  handedOver_ = false;
  room_.notify_all();
  // The driver is told without the port's lock: its line thread takes it.
  lock.unlock();
  driver_.GiveUpLine();
  lock.lock();
}

std::size_t SerialPort::GatherLimit() const { return lineKeepsUp_ ? kGatherBytes : tx_.Size(); }

bool SerialPort::NoRoom() const {
  if (!gathers_) return tx_.Full();
  return handedOver_ || gathered_.size() >= GatherLimit();
}

bool SerialPort::AwaitRoom(std::unique_lock<std::mutex>& lock) {
  if (!open_ || givenUp_ || !NoRoom()) return open_ && !givenUp_;
  // The line is making progress as long as it takes bytes.
  std::uint64_t seen = taken_;
  std::int64_t since = stallClock_ ? stallClock_->MonotonicMs() : 0;
  while (open_ && !givenUp_ && NoRoom()) {
    if (stallClock_) {
      std::int64_t now = stallClock_->MonotonicMs();
      if (taken_ != seen) {
        seen = taken_;
        since = now;
      } else if (now - since >= stallLimitMs_) {
        GiveUpLine(lock);
        break;
      }
    }
    lock.unlock();
    bool waited = driver_.WaitForRoom();
    lock.lock();
    if (!waited && NoRoom()) room_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return open_ && !givenUp_;
}

void SerialPort::Gather(std::string_view& bytes, bool& wake) {
  std::size_t n = std::min(bytes.size(), GatherLimit() - gathered_.size());
  if (gathered_.empty() && n > 0) {
    gatheredSince_ = std::chrono::steady_clock::now();
    // A line thread that would look later than these fall due is told, so
    // that it sends them in time should the writer not.
    wake = wake || lineLooksAt_ > gatheredSince_ + std::chrono::milliseconds(kGatherDelayMs);
  }
  gathered_.append(bytes.substr(0, n));
  bytes.remove_prefix(n);
}

void SerialPort::MoveGatheredToRing() {
  std::size_t n = 0;
  while (n < gathered_.size() && tx_.Push(static_cast<std::uint8_t>(gathered_[n]))) ++n;
  gathered_.erase(0, n);
  if (gathered_.empty()) handedOver_ = false;
}

bool SerialPort::HandOver() {
  if (gathered_.empty()) return false;
  // Straight to the line while nothing is ahead of these bytes: none in the
  // ring, none taken by the line thread and still unwritten. Never while
  // output is held, nor while the driver lets go.
  if (closing_ || holds_ > 0) {
    // Nothing said about the line's pace.
  } else if (tx_.Count() == 0 && !lineBusy_) {
    std::size_t n = driver_.SendNow(
        std::span(reinterpret_cast<const std::uint8_t*>(gathered_.data()), gathered_.size()));
    taken_ += n;
    gathered_.erase(0, n);
    lineKeepsUp_ = gathered_.empty();
    if (lineKeepsUp_) return false;
  } else {
    lineKeepsUp_ = false;  // the line thread is still at the last bytes
  }
  handedOver_ = true;
  MoveGatheredToRing();
  return true;
}

void SerialPort::SendWritten() {
  std::unique_lock lock(mutex_);
  if (!open_ || handedOver_ || gathered_.empty()) return;
  bool wake = HandOver();
  lock.unlock();
  if (wake) driver_.TransmitQueued();
}

void SerialPort::Queue(std::string_view bytes) {
  {
    std::unique_lock lock(mutex_);
    if (holds_ > 0) {
      if (open_ && !givenUp_) held_.append(bytes);
      return;
    }
    if (gathers_) {
      while (!bytes.empty()) {
        if (!AwaitRoom(lock)) return;
        bool wake = false;
        Gather(bytes, wake);
        if (gathered_.size() >= GatherLimit() && HandOver()) wake = true;
        if (wake) {
          lock.unlock();
          driver_.TransmitQueued();
          lock.lock();
        }
      }
      return;
    }
  }
  for (std::size_t i = 0; i < bytes.size();) {
    {
      std::unique_lock lock(mutex_);
      if (!AwaitRoom(lock)) return;
    }
    // The wait ran with the line side free to drain the ring; the store is
    // one step that it cannot split.
    bool stored = false, wake = false;
    driver_.BeginRingChange();
    {
      std::lock_guard lock(mutex_);
      // Another writer may have filled the ring meanwhile: then wait again.
      if (open_ && !givenUp_ && tx_.Push(static_cast<std::uint8_t>(bytes[i]))) {
        stored = true;
        wake = tx_.Count() == 1 || tx_.Full();
      }
    }
    driver_.EndRingChange(stored);
    if (stored) ++i;
    // Wake the line side once per burst rather than per byte: it drains the
    // whole ring each time it runs.
    if (wake) driver_.TransmitQueued();
  }
  driver_.TransmitQueued();
}

void SerialPort::QueueText(std::string_view text) {
  // The rings carry the bytes the line sends, so the drivers' pacing and the
  // wait for room count what really goes out.
  CallerCharset charset = CallerCharset::kCp437;
  {
    std::lock_guard lock(mutex_);
    charset = charset_;
  }
  if (charset == CallerCharset::kCp437) {
    Queue(text);
    return;
  }
  std::string encoded;
  AppendForCaller(encoded, text, charset);
  Queue(encoded);
}

void SerialPort::Write(std::string_view text) {
  if (!IsOpen() || text.empty()) return;
  QueueText(text);
}

void SerialPort::WriteLine(std::string_view text) {
  if (!IsOpen() || text.empty()) return;
  QueueText(text);
  Queue("\r\n");
}

bool SerialPort::Carrier() {
  {
    std::lock_guard lock(mutex_);
    if (!open_ || givenUp_) return false;
  }
  return driver_.Carrier();
}

bool SerialPort::HungUp() const {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    if (givenUp_) return true;
  }
  return driver_.HungUp();
}

void SerialPort::SetDtr(bool raised) {
  if (IsOpen()) driver_.SetDtr(raised);
}

void SerialPort::FlushInput() {
  driver_.BeginRingChange();
  {
    std::lock_guard lock(mutex_);
    rx_.Reset();
    decoder_.Reset();
  }
  driver_.EndRingChange(false);
}

void SerialPort::FlushOutput() {
  driver_.BeginRingChange();
  {
    std::lock_guard lock(mutex_);
    tx_.Reset();
    gathered_.clear();
    handedOver_ = false;
    room_.notify_all();
  }
  driver_.EndRingChange(false);
}

std::uint16_t SerialPort::InputCount() {
  std::lock_guard lock(mutex_);
  return rx_.Count();
}

std::uint16_t SerialPort::OutputCount() {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint16_t>(std::min<std::size_t>(tx_.Count() + gathered_.size(), 0xFFFF));
}

std::uint8_t SerialPort::LineControlValue(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits) {
  int value = ((dataBits - 5) & 3) | (((stopBits - 1) & 1) << 2);
  if ((parity & 0xFF) != 0) value += (((parity - 1) & 3) << 4) + 8;
  return static_cast<std::uint8_t>(value);
}

void SerialPort::SetLine(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits) {
  if (IsOpen()) driver_.SetLineControl(LineControlValue(parity, dataBits, stopBits));
}

void SerialPort::SetSpeed(std::int32_t bitsPerSecond) {
  if (!IsOpen() || bitsPerSecond < 2 || bitsPerSecond >= 65536) return;
  driver_.SetDivisor(static_cast<std::uint16_t>(115200 / bitsPerSecond));
}

void SerialPort::SetLineByLetter(std::string_view parity, std::int16_t dataBits, std::int16_t stopBits) {
  char letter = parity.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
  std::int16_t code = letter == 'S'   ? kParitySpace
                      : letter == 'M' ? kParityMark
                      : letter == 'E' ? kParityEven
                      : letter == 'O' ? kParityOdd
                                      : kParityNone;
  SetLine(code, dataBits, stopBits);
}

void SerialPort::LineReceived(std::uint8_t byte) {
  std::lock_guard lock(mutex_);
  if (!givenUp_) rx_.Push(byte);
}

std::size_t SerialPort::LineTakeForSend(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  std::size_t n = tx_.PopInto(out);
  // Gathered bytes that waited too long for the writer are the line's now.
  if (!gathered_.empty() && !handedOver_ &&
      std::chrono::steady_clock::now() - gatheredSince_ >= std::chrono::milliseconds(kGatherDelayMs))
    handedOver_ = true;
  bool moved = false;
  while (n < out.size() && handedOver_) {
    MoveGatheredToRing();
    moved = true;
    n += tx_.PopInto(out.subspan(n));
  }
  lineBusy_ = n > 0;
  taken_ += n;
  if (n > 0 || moved) room_.notify_all();
  return n;
}

int SerialPort::LineWaitMs() {
  std::lock_guard lock(mutex_);
  lineLooksAt_ = std::chrono::steady_clock::time_point::max();
  // Bytes handed over keep the line thread busy with the line itself.
  if (!gathers_ || handedOver_) return -1;
  const auto now = std::chrono::steady_clock::now();
  const auto at = gathered_.empty() ? gatheredSince_ + kLingerTime
                                    : gatheredSince_ + std::chrono::milliseconds(kGatherDelayMs);
  if (gathered_.empty() && at <= now) return -1;
  lineLooksAt_ = std::max(at, now);
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(lineLooksAt_ - now).count());
}

}  // namespace horavel
