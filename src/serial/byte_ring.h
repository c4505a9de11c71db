// A fixed-size ring of bytes. It guards nothing by itself: the serial port
// holds its lock around every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace horavel {

class ByteRing {
 public:
  // Allocates the buffer; throws std::bad_alloc when memory runs out.
  void Allocate(std::uint16_t size);
  void Reset() { writeIndex_ = readIndex_ = count_ = 0; }

  std::uint16_t Size() const { return static_cast<std::uint16_t>(buffer_.size()); }
  std::uint16_t Count() const { return count_; }
  bool Full() const { return count_ >= buffer_.size(); }

  // False (and nothing stored) when the ring is full.
  bool Push(std::uint8_t byte);
  bool Pop(std::uint8_t& byte);
  // Moves up to out.size() bytes out of the ring, oldest first.
  std::size_t PopInto(std::span<std::uint8_t> out);

 private:
  std::vector<std::uint8_t> buffer_;
  std::uint16_t writeIndex_ = 0;
  std::uint16_t readIndex_ = 0;
  std::uint16_t count_ = 0;
};

}  // namespace horavel
