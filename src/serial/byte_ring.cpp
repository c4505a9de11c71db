/*
 * Hands bytes out in the order they came; the count tells a full ring from an empty one, as the
 * indices are equal in both.
 */
#include "serial/byte_ring.h"

namespace horavel {

void ByteRing::Allocate(std::uint16_t size) {
  buffer_.assign(size, 0);
  Reset();
}

bool ByteRing::Push(std::uint8_t byte) {
  if (buffer_.empty() || Full()) return false;
  buffer_[writeIndex_] = byte;
  // In a ring of 4, index 3 is followed by 0.
  writeIndex_ = static_cast<std::uint16_t>((writeIndex_ + 1) % buffer_.size());
  ++count_;
  return true;
}

bool ByteRing::Pop(std::uint8_t& byte) {
  if (count_ == 0) return false;
  byte = buffer_[readIndex_];
  readIndex_ = static_cast<std::uint16_t>((readIndex_ + 1) % buffer_.size());
  --count_;
  return true;
}

std::size_t ByteRing::PopInto(std::span<std::uint8_t> out) {
  std::size_t n = 0;
  while (n < out.size() && Pop(out[n])) ++n;
  return n;
}

}  // namespace horavel
